// Feeds arbitrary bytes to the text layer (version remarks included). Beyond crashes, hangs and sanitizer
// reports it checks what callers rely on: every output is valid UTF-8 and a
// comparison key holds only ASCII lower-case words joined by single blanks.
#include "core/text/normalize.h"
#include "core/text/versions.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0 || cp < 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

bool is_key(std::string_view key) {
    if (key.empty()) return true;
    if (key.front() == ' ' || key.back() == ' ') return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == ' ' ? key[i - 1] == ' ' : !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora::normalize;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string key = normalize_text(input);
    require(is_key(key));
    require(is_valid_utf8(strip_diacritics(input)));

    // A line break, if any, separates a file name from a title tag.
    const size_t line_break = input.find('\n');
    const std::string_view filename = input.substr(0, line_break);
    const std::string_view title = line_break == std::string_view::npos ? std::string_view() : input.substr(line_break + 1);
    (void)classify_variant(filename, title);
    (void)classify_variant(input);

    const ArtistTitle parsed = parse_artist_title_from_filename(input);
    require(is_valid_utf8(parsed.artist) && is_valid_utf8(parsed.title));

    // Version remarks: the title without suffixes is a prefix of the title,
    // and a remixer's name is a comparison key.
    const velmora::versions::TitleVersion split = velmora::versions::split_title(input);
    require(input.substr(0, split.title.size()) == split.title);
    require(is_key(split.version.remixer));
    require(is_key(velmora::versions::classify_file(filename, title).remixer));
    (void)velmora::versions::names_agree(filename, title);
    return 0;
}
