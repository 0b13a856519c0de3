// Pasted text and links of any bytes: the parser, the title-line split, the
// title cleaning and the service detection must neither crash nor hang, and
// everything they give back must be valid UTF-8.
#include "tests/fuzz/require.h"
#include "core/sources/apple_music.h"
#include "core/sources/deezer.h"
#include "core/sources/parse_list.h"
#include "core/text/utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace velmora;
using fuzzing::require;

namespace {

bool is_valid_utf8(std::string_view text) { return utf8_text::sanitize(text) == text; }

void check_tracks(const std::vector<parse_list::PlaylistTrack>& tracks) {
    for (const auto& track : tracks) {
        require(is_valid_utf8(track.artist) && is_valid_utf8(track.title), "track text is valid UTF-8");
        require(track.source_line && !utf8_text::strip(*track.source_line).empty(), "track has its line");
        // Throws (and so fails the run) on invalid UTF-8 anywhere in the record.
        (void)parse_list::to_json(track).dump();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    check_tracks(parse_list::parse_track_list(input));

    // The first byte says how many of the next bytes form a template.
    if (size > 0) {
        std::size_t template_size = std::min<std::size_t>(data[0] % 48, size - 1);
        std::string_view format_template = input.substr(1, template_size);
        std::string_view text = input.substr(1 + template_size);
        check_tracks(parse_list::parse_track_list(text, format_template));
    }

    auto titled = parse_list::extract_title_and_tracks(input);
    require(is_valid_utf8(titled.text), "remaining text is valid UTF-8");
    if (titled.title) require(is_valid_utf8(*titled.title) && !titled.title->empty(), "title is valid UTF-8");
    check_tracks(parse_list::parse_track_list(titled.text));

    std::string valid = utf8_text::sanitize(input);
    std::string cleaned = parse_list::_clean_title_suffix(input);
    require(valid.compare(0, cleaned.size(), cleaned) == 0, "a cleaned title is a prefix of the title");

    for (const auto& line : parse_list::_normalize_input_lines(input)) require(is_valid_utf8(line), "line is valid UTF-8");

    auto service = parse_list::detect_service(input);
    if (service) require(*service == "spotify" || *service == "apple_music" || *service == "deezer", "known service");
    (void)apple_music::is_apple_music_url(input);
    (void)deezer::is_deezer_url(input);
    return 0;
}
