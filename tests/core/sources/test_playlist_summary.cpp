/*
 * Checks the figures drawn from a playlist: its most frequent artists and genres, the year of each
 * track, the counts per decade and the total playing time. The helpers build records with just the
 * fields a case needs, so many of them have no details at all and the summary functions must cope
 * with that. track_year is tested alone first, and the last test then combines years and durations
 * over one list.
 */
#include "core/sources/playlist_summary.h"

#include <gtest/gtest.h>

using namespace velmora;
using parse_list::PlaylistTrack;
using playlist_summary::NameCount;

namespace {

// detail() is called only when there are genres, so a track made from an artist alone keeps a null
// details pointer.
PlaylistTrack track(std::string artist, std::vector<std::string> genres = {}) {
    PlaylistTrack record;
    record.artist = std::move(artist);
    if (!genres.empty()) record.detail().genres = std::move(genres);
    return record;
}

// Always creates details, and sets the album even when it is empty. A std::monostate year stands
// for a year that is set but unknown.
PlaylistTrack dated(parse_list::YearValue year, std::string album = "") {
    PlaylistTrack record;
    record.detail().year = std::move(year);
    record.detail().album = std::move(album);
    return record;
}

}  // namespace

TEST(PlaylistSummary, TopNamesCountStrippedExactNamesTiesInOrderOfAppearance) {
    struct Case {
        const char* label;
        std::vector<PlaylistTrack> tracks;
        std::vector<NameCount> artists;
        std::vector<NameCount> genres;
    };
    std::vector<Case> cases;
    // A and B both count 2; B comes first because it appeared first, not by name.
    cases.push_back({"ties keep first appearance",
                     {track("B"), track("A"), track("A"), track("B"), track("C")},
                     {{"B", 2}, {"A", 2}, {"C", 1}},
                     {}});
    // The no-break space is stripped like an ordinary one, so two spellings merge, while "Dj Koze"
    // stays a name of its own.
    cases.push_back({"stripped, empty skipped, letter case counts",
                     {track(" DJ Koze\u00A0"), track("DJ Koze"), track("Dj Koze"), track("  "), track("")},
                     {{"DJ Koze", 2}, {"Dj Koze", 1}},
                     {}});
    cases.push_back({"genres from every track's list; tracks without any add none",
                     {track("A", {"house", "deep house"}), track("B"), track("C", {"disco", "house"})},
                     {{"A", 1}, {"B", 1}, {"C", 1}},
                     {{"house", 2}, {"deep house", 1}, {"disco", 1}}});
    // All 25 names tie at one, so the limit of twenty must keep the earliest, "Artist 0" to
    // "Artist 19".
    std::vector<PlaylistTrack> many;
    std::vector<NameCount> first_twenty;
    for (int i = 0; i < 25; ++i) {
        many.push_back(track("Artist " + std::to_string(i)));
        if (i < 20) first_twenty.push_back({"Artist " + std::to_string(i), 1});
    }
    cases.push_back({"at most twenty", many, first_twenty, {}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(playlist_summary::top_artists(c.tracks), c.artists);
        EXPECT_EQ(playlist_summary::top_genres(c.tracks), c.genres);
    }
}

TEST(PlaylistSummary, YearsFollowTheFieldMappingWithinTheAcceptedSpan) {
    const track_meta::FieldMapping tags{};
    // Only the year is redirected to the album title; the other fields keep their defaults.
    const track_meta::FieldMapping album{.year = track_meta::FieldSource::album};
    struct Case {
        const char* label;
        PlaylistTrack track;
        track_meta::FieldMapping mapping;
        std::optional<std::int64_t> year;
    };
    std::vector<Case> cases;
    cases.push_back({"a service's number", dated(std::int64_t{1995}), tags, 1995});
    cases.push_back({"a list's text, stripped", dated(" 1987 "), tags, 1987});
    cases.push_back({"digits of another script", dated("\u0661\u0669\u0668\u0665"), tags, 1985});
    cases.push_back({"first year of the span", dated(std::int64_t{1900}), tags, 1900});
    cases.push_back({"last year of the span", dated(std::int64_t{2100}), tags, 2100});
    cases.push_back({"before the span", dated(std::int64_t{1899}), tags, std::nullopt});
    cases.push_back({"after the span", dated("2101"), tags, std::nullopt});
    cases.push_back({"two digits", dated("98"), tags, std::nullopt});
    cases.push_back({"no year", dated(std::monostate{}), tags, std::nullopt});
    // 1977 from the album title wins over the tag's 2004, which is used only when the title holds
    // no year, as in the next row.
    cases.push_back({"album title read by the mapping", dated(std::int64_t{2004}, "Live at the Loft 1977"), album, 1977});
    cases.push_back({"album without a year falls back to the tag", dated(std::int64_t{2004}, "Live"), album, 2004});
    cases.push_back({"album ignored by the default mapping", dated(std::monostate{}, "Live 1977"), tags, std::nullopt});
    for (const auto& c : cases) EXPECT_EQ(playlist_summary::track_year(c.track, c.mapping), c.year) << c.label;
}

TEST(PlaylistSummary, DecadesAscendWithTheYearSpanAndDurationsAdd) {
    std::vector<PlaylistTrack> tracks;
    tracks.push_back(dated(std::int64_t{2001}));
    tracks.push_back(dated(std::int64_t{1979}));
    tracks.push_back(dated(std::monostate{}));
    tracks.push_back(dated(std::int64_t{2009}));
    tracks.push_back(track("no details at all"));
    // Durations go to the first two records only; the others must add nothing to the sum,
    // including the last one, which has no details.
    tracks[0].detail().duration_ms = 200000;
    tracks[1].detail().duration_ms = 180500;

    const auto years = playlist_summary::years(tracks, {});
    // 1979 falls in 1970, and 2001 and 2009 both in 2000. Decades are sorted although 2001 came
    // first in the list, and the empty 1980 and 1990 are not listed.
    EXPECT_EQ(years.decades, (std::vector<playlist_summary::DecadeCount>{{1970, 1}, {2000, 2}}));
    EXPECT_EQ(years.year_min, 1979);
    EXPECT_EQ(years.year_max, 2009);
    EXPECT_EQ(playlist_summary::total_duration_ms(tracks), 380500);

    // Without any year the limits stay unset rather than becoming 0.
    const auto none = playlist_summary::years({track("A")}, {});
    EXPECT_TRUE(none.decades.empty());
    EXPECT_FALSE(none.year_min || none.year_max);
}
