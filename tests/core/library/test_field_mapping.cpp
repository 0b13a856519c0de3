// Field-mapping suggestions and previews over in-memory libraries.
#include "core/library/field_mapping.h"

#include <gtest/gtest.h>

using namespace velmora;
using field_mapping::Canonical;
using track_meta::FieldSource;

namespace {

scan::LibraryTrack with(const char* year, const char* genre, const char* grouping = "", const char* comments = "") {
    scan::LibraryTrack t;
    t.year = year;
    t.genre = genre;
    t.serato.grouping = grouping;
    t.serato.comments = comments;
    return t;
}

TEST(FieldMapping, PercentagesRoundHalvesToEven) {
    struct Case {
        std::int64_t part, whole, expected;
    };
    for (const Case& c : {Case{101, 200, 50}, Case{103, 200, 52}, Case{1, 8, 12}, Case{3, 8, 38}, Case{1, 3, 33},
                          Case{2, 3, 67}, Case{71, 78, 91}, Case{0, 5, 0}, Case{5, 5, 100}}) {
        EXPECT_EQ(field_mapping::rounded_percent(c.part, c.whole), c.expected) << c.part << "/" << c.whole;
    }
}

TEST(FieldMapping, ShapesOfYearsAndGenres) {
    struct Case {
        Canonical field;
        const char* text;
        std::optional<std::string> sample;
    };
    const std::string long_genre(60, 'g');
    for (const Case& c : {Case{Canonical::year, "Wedding 1985 First Dance", "1985"},
                          Case{Canonical::year, "19850", std::nullopt}, Case{Canonical::year, "1899", std::nullopt},
                          Case{Canonical::genre, "128", std::nullopt}, Case{Canonical::genre, "Energy 7", "Energy 7"},
                          Case{Canonical::genre, "Музыка", "Музыка"},
                          Case{Canonical::genre, long_genre.c_str(), std::string(48, 'g')}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(field_mapping::sample_of(c.field, c.text), c.sample);
    }
}

// 100 tracks, 78 without a tagged year; 71 of those (91 %) hold one in the
// grouping and 10 in the comments.
scan::LibraryCache year_library() {
    scan::LibraryCache cache;
    for (int i = 0; i < 100; ++i) {
        const std::string year = std::to_string(1980 + i % 20);
        if (i < 22) {
            cache.tracks.push_back(with("1999", "House"));
            continue;
        }
        const int k = i - 22;
        cache.tracks.push_back(with("", "House", k < 71 ? ("Peak " + year).c_str() : "Peak",
                                    k < 10 ? ("from " + year).c_str() : ""));
    }
    return cache;
}

TEST(FieldMapping, SuggestsTheSourceThatFillsTheEmptyField) {
    const auto found = field_mapping::suggestions(year_library(), {}, {});
    ASSERT_EQ(found.size(), 1u);
    const auto& s = found[0];
    EXPECT_EQ(s.field, Canonical::year);
    EXPECT_EQ(s.canonical_empty_pct, 78);
    EXPECT_EQ(s.suggested.source, FieldSource::grouping);
    EXPECT_EQ(s.suggested.valid_pct, 91);
    EXPECT_EQ(s.suggested.samples, (std::vector<std::string>{"1982", "1983", "1984"}));
    ASSERT_EQ(s.alternatives.size(), 1u);
    EXPECT_EQ(s.alternatives[0].source, FieldSource::comments);
    EXPECT_EQ(s.alternatives[0].valid_pct, 13);

    // Already mapped, or dismissed: no suggestion.
    EXPECT_TRUE(field_mapping::suggestions(year_library(), {FieldSource::grouping, FieldSource::default_}, {}).empty());
    EXPECT_TRUE(field_mapping::suggestions(year_library(), {}, {"year:grouping"}).empty());
    EXPECT_EQ(field_mapping::suggestions(year_library(), {}, {"genre:grouping"}).size(), 1u);
}

TEST(FieldMapping, TiesGoToTheEarlierSourceAndThresholdsHold) {
    scan::LibraryCache tie;
    for (int i = 0; i < 4; ++i) tie.tracks.push_back(with("2000", "", "Deep House", "Techno"));
    auto found = field_mapping::suggestions(tie, {}, {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].field, Canonical::genre);
    EXPECT_EQ(found[0].suggested.source, FieldSource::grouping);
    EXPECT_EQ(found[0].alternatives[0].source, FieldSource::comments);

    // 40 % empty genres: nothing, whatever the other fields hold.
    scan::LibraryCache mostly_tagged;
    for (int i = 0; i < 10; ++i) mostly_tagged.tracks.push_back(with("2000", i < 4 ? "" : "Rock", "Deep House"));
    EXPECT_TRUE(field_mapping::suggestions(mostly_tagged, {}, {}).empty());

    // Numbers are not genres: 128 in the grouping is no candidate at all.
    scan::LibraryCache numbers;
    for (int i = 0; i < 10; ++i) numbers.tracks.push_back(with("2000", "", "128", i < 6 ? "Energy 7" : ""));
    found = field_mapping::suggestions(numbers, {}, {});
    EXPECT_TRUE(found.empty());  // comments at 60 % are below the confidence threshold
    EXPECT_TRUE(field_mapping::suggestions(scan::LibraryCache{}, {}, {}).empty());
}

TEST(FieldMapping, PreviewsShowDistinctValuesOfEverySource) {
    scan::LibraryCache cache;
    const std::string long_genre = std::string(50, 'x') + " House";
    for (const char* grouping : {"no year", "Peak 1985", "1985 again", "1990", "", "1991", "1992", "1993", "1994"})
        cache.tracks.push_back(with("2001", long_genre.c_str(), grouping));
    const auto years = field_mapping::previews(cache, Canonical::year);
    ASSERT_EQ(years.size(), 7u);
    EXPECT_EQ(years[0].first, FieldSource::default_);
    EXPECT_EQ(years[0].second, std::vector<std::string>{"2001"});
    EXPECT_EQ(years[1].first, FieldSource::grouping);
    EXPECT_EQ(years[1].second, (std::vector<std::string>{"1985", "1990", "1991", "1992", "1993"}));
    EXPECT_TRUE(years[2].second.empty());

    const auto genres = field_mapping::previews(cache, Canonical::genre);
    EXPECT_EQ(genres[0].second, std::vector<std::string>{std::string(48, 'x')});
    // A genre preview shows any text, letters or not.
    EXPECT_EQ(genres[1].second.size(), 5u);
}

}  // namespace
