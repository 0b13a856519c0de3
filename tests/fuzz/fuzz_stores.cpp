// Arbitrary bytes as the content of each JSON store file the program reads:
// the readers must neither crash nor hang, must read what they cannot use
// as empty, and must never change the file they read.
#include "tests/fuzz/require.h"
#include "core/annotations/save_for_later.h"
#include "core/annotations/track_tags.h"
#include "core/config/user_config.h"
#include "core/matching/custom_matches.h"
#include "core/platform/fs_util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace velmora;
using fuzzing::require;

namespace {

// A home of its own, made once per run.
const std::filesystem::path& cache_dir() {
    static const std::filesystem::path dir = [] {
        char home[] = "/tmp/velmora-fuzz-stores-XXXXXX";
        require(::mkdtemp(home) != nullptr, "a temporary home");
        ::setenv("HOME", home, 1);
        std::filesystem::create_directories(user_config::cache_dir());
        return user_config::cache_dir();
    }();
    return dir;
}

void write(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "the store file opens");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void unchanged(const std::filesystem::path& path, std::string_view bytes) {
    require(fs_util::read_file(path).value_or("") == bytes, "a read leaves the file as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto& dir = cache_dir();

    write(dir / "save_for_later.json", bytes);
    for (const auto& entry : save_for_later::list_items()) require(entry.is_object(), "entries are objects");
    (void)save_for_later::saved_paths();
    (void)save_for_later::is_saved("/m/a.mp3");
    unchanged(dir / "save_for_later.json", bytes);

    write(dir / "track_tags.json", bytes);
    require(track_tags::load().is_object(), "the tag map is an object");
    require(track_tags::vocab().size() >= 1, "the seed vocabulary is always there");
    (void)track_tags::get("/m/a.mp3");
    (void)track_tags::all_tagged();
    unchanged(dir / "track_tags.json", bytes);

    write(dir / "custom_matches.json", bytes);
    require(custom_matches::load().is_object(), "the pick map is an object");
    (void)custom_matches::paths_by_key();
    (void)custom_matches::lookup("DJ Name feat. Guest", "Song (Radio Edit)");
    unchanged(dir / "custom_matches.json", bytes);

    write(user_config::config_file(), bytes);
    require(user_config::load_or_empty().is_object(), "the configuration is an object");
    unchanged(user_config::config_file(), bytes);
    return 0;
}
