// The artist and title a scanned file is known by when its tags are missing
// or say nothing ("Unknown Artist", "Track 07"): its file name, without an
// album rip's track number, and for album rips the artist folder above the
// album folder.
#include "core/library/scan.h"

#include "core/text/normalize.h"

#include <algorithm>
#include <span>

namespace velmora::scan {

namespace {

// Tag values that name nobody, as normalised. Titles of real songs ("1999",
// "Title") are not among them.
constexpr std::string_view PLACEHOLDER_ARTISTS[] = {"unknown artist", "unknown", "various artists", "various",
                                                    "va", "unknown artists", "no artist"};
constexpr std::string_view PLACEHOLDER_TITLES[] = {"unknown", "untitled", "unknown title", "no title"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "track 07", "audio track 7": a title that is only a track number.
bool is_numbered_placeholder(std::string_view norm) {
    const std::size_t last_other = norm.find_last_not_of("0123456789");
    if (last_other == std::string_view::npos || last_other + 1 == norm.size()) return false;
    const std::string_view head = norm.substr(0, last_other + 1);
    return head == "track " || head == "audio track ";
}

// The length of an album rip's track number at the start of a file stem:
// "07 ", "07. ", "7) ", "07 - ", "07_"; 0 when there is none. A number and a
// blank alone ("50 Cent - ...") count only with a leading zero or when no
// " - " follows, so an artist name starting with a number keeps it.
std::size_t track_number_length(std::string_view stem) {
    std::size_t digits = 0;
    while (digits < stem.size() && digits < 3 && is_digit(stem[digits])) ++digits;
    if (digits == 0 || digits == stem.size() || is_digit(stem[digits])) return 0;
    std::size_t i = digits;
    auto skip_blanks = [&] {
        while (i < stem.size() && stem[i] == ' ') ++i;
    };
    skip_blanks();
    if (i < stem.size() && (stem[i] == '.' || stem[i] == ')' || stem[i] == '_' || stem[i] == '-')) {
        ++i;
        skip_blanks();
    } else if (i == digits) {
        return 0;  // "7even": no separator after the number
    } else {
        const bool leading_zero = stem[0] == '0' && digits == 2;
        if (!leading_zero && stem.find(" - ", i) != std::string_view::npos) return 0;
    }
    return i < stem.size() ? i : 0;
}

bool is_placeholder(std::string_view tag, std::span<const std::string_view> placeholders) {
    const std::string norm = normalize::normalize_text(tag);
    return norm.empty() || std::find(placeholders.begin(), placeholders.end(), norm) != placeholders.end();
}

}  // namespace

bool is_placeholder_artist(std::string_view artist) { return is_placeholder(artist, PLACEHOLDER_ARTISTS); }

bool is_placeholder_title(std::string_view title) {
    return is_placeholder(title, PLACEHOLDER_TITLES) || is_numbered_placeholder(normalize::normalize_text(title));
}

normalize::ArtistTitle names_from_file(std::string_view tag_artist, std::string_view tag_title,
                                       std::string_view relative_path) {
    const std::size_t slash = relative_path.rfind('/');
    const std::string_view filename = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
    const std::string_view stem = filename.substr(0, std::min(filename.rfind('.'), filename.size()));
    const std::size_t number = track_number_length(stem);
    normalize::ArtistTitle parsed = normalize::parse_artist_title_from_filename(filename.substr(number));
    // An album rip ("Artist/Album/07 Title.mp3") names its artist in the
    // folder above the album's.
    if (parsed.artist.empty() && number > 0 && slash != std::string_view::npos) {
        const std::string_view folders = relative_path.substr(0, slash);
        const std::size_t album_slash = folders.rfind('/');
        if (album_slash != std::string_view::npos) {
            const std::string_view above = folders.substr(0, album_slash);
            parsed.artist = std::string(above.substr(above.rfind('/') == std::string_view::npos ? 0 : above.rfind('/') + 1));
            if (is_placeholder_artist(parsed.artist)) parsed.artist.clear();
        }
    }
    normalize::ArtistTitle names;
    names.artist = is_placeholder_artist(tag_artist) ? std::move(parsed.artist) : std::string(tag_artist);
    names.title = is_placeholder_title(tag_title) ? std::move(parsed.title) : std::string(tag_title);
    return names;
}

}  // namespace velmora::scan
