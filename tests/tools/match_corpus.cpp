#include "tests/tools/match_corpus.h"

#include "tests/tools/match_corpus_build.h"

#include <stdexcept>

namespace velmora::match_corpus {

Corpus build_corpus(std::uint64_t seed) {
    corpus_build::Builder builder(seed);
    builder.add_library();
    builder.add_lines();
    return builder.finish();
}

void write_drive(const Corpus& corpus, const fs::path& root) {
    for (const auto& file : corpus.files) demo_library::write_mp3(root / file.portable_id, file.tags);
}

}  // namespace velmora::match_corpus
