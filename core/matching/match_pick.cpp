// Which candidates the matcher may pick without the DJ: files of the artist
// asked for (or of no known artist) that are the version asked for. The
// others stay candidates for the DJ to tick.
#include "core/matching/match_stages.h"

#include "core/library/scan.h"

#include <algorithm>

namespace velmora::match {

std::vector<std::string> file_artists(const LibraryTrack& file) {
    std::vector<std::string> names;
    auto add = [&](std::string_view credit) {
        if (scan::is_placeholder_artist(credit)) return;
        for (auto& name : credited_artists(credit))
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    add(file.artist);
    // A file tagged with the wrong artist often carries the right one in its
    // name, written with low lines for blanks as often as not.
    std::string name = file.filename;
    std::replace(name.begin(), name.end(), '_', ' ');
    add(normalize::parse_artist_title_from_filename(name).artist);
    return names;
}

ArtistFit artist_fit(const std::vector<std::string>& wanted, const LibraryTrack& file) {
    if (wanted.empty()) return ArtistFit::UNKNOWN;
    const std::vector<std::string> names = file_artists(file);
    if (names.empty()) return ArtistFit::UNKNOWN;
    for (const auto& a : wanted)
        for (const auto& b : names)
            if (versions::names_agree(a, b)) return ArtistFit::AGREES;
    return ArtistFit::OTHER;
}

namespace {

// Whether the file is the version the track asks for.
bool same_version(const versions::Version& wanted, const versions::Version& file) {
    if (file.acapella != wanted.acapella || file.instrumental != wanted.instrumental) return false;
    if (file.live && !wanted.live) return false;
    if (wanted.remix) {
        if (!file.remix) return false;
        if (!wanted.remixer.empty() && !versions::same_remixer(wanted.remixer, file.remixer)) return false;
    } else if (file.remix) {
        return false;
    }
    return !(wanted.clean && file.dirty);
}

}  // namespace

double title_closeness(std::string_view a, std::string_view b) {
    auto without_article = [](std::string_view title) {
        for (std::string_view article : {"the ", "a ", "an "})
            if (title.starts_with(article) && title.size() > article.size()) return title.substr(article.size());
        return title;
    };
    return fuzz::ratio(without_article(a), without_article(b));
}

bool may_pick(const Query& query, const LibraryTrack& file, Road road) {
    // The DJ's own pick, and the recording's own code, stand without a check.
    if (road == Road::REMEMBERED || road == Road::ISRC) return true;
    if (road == Road::FUZZY && title_closeness(query.norm_title, file.norm_title) < AUTO_PICK_TITLE) return false;
    if (artist_fit(query.artists, file) == ArtistFit::OTHER) return false;
    return same_version(query.version, versions::classify_file(file.filename, file.title));
}

}  // namespace velmora::match
