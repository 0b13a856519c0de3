#include "core/library/genre_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

using namespace velmora::genre_map;

TEST(BucketForGenre, FirstMatchingRowWins) {
    struct Case {
        const char* genre;
        const char* bucket;
    };
    const std::vector<Case> cases = {
        // Overlaps decided by row order.
        {"Pop Rock", "Rock"},
        {"Pop Rap", "Hip-Hop / Rap"},
        {"Funky House", "Funk"},
        {"80s Rock", "80s"},
        {"Dancehall", "Reggae / Caribbean"},
        {"K-Pop", "World"},
        {"Christmas Pop", "Holiday"},
        {"Latin House", "Latin / Hispanic"},
        {"Nu Disco / Indie Dance", "Indie"},
        // Several values in one tag: the whole text is matched, not the first value.
        {"Pop; Rock", "Rock"},
        // Needles are substrings, anywhere.
        {"Trap", "Hip-Hop / Rap"},
        {"Deep Tech House", "House / Electronic"},
        {"EDM", "Dance / EDM"},
        {"R&B", "R&B / Soul"},
        {"Top40", "Top 40"},
        {"Power Ballad", "Pop"},
        // Case and white space: runs of any white space collapse to one blank,
        // so two-word needles still match.
        {"HIP   HOP", "Hip-Hop / Rap"},
        {"Drum\tand\nBass", "House / Electronic"},
        {"Big\u00A0Band", "Jazz"},
        {"\u2003 Neo\u3000Soul \u2003", "R&B / Soul"},
        // Unicode lower case: the Kelvin sign lower-cases to "k".
        {"\u212A-Pop", "World"},
        // Nothing to match.
        {"", "Other"},
        {" \t\n ", "Other"},
        {"Classical", "Other"},
        {"Soundtrack", "Other"},
        {"\xFF\xFE", "Other"},
        {"\xFFrock", "Rock"},
    };
    for (const auto& c : cases) EXPECT_EQ(bucket_for_genre(c.genre), c.bucket) << "genre: " << c.genre;
}

// The two tables are edited by hand; a bucket renamed in one and not the other
// would never be listed, or be listed and never filled.
TEST(GenreTables, AgreeWithEachOther) {
    std::set<std::string_view> listed(BUCKET_ORDER.begin(), BUCKET_ORDER.end());
    EXPECT_EQ(listed.size(), BUCKET_ORDER.size()) << "a bucket is listed twice";
    EXPECT_TRUE(listed.count(OTHER));

    std::set<std::string_view> matched;
    for (const auto& bucket : BUCKETS) {
        EXPECT_TRUE(matched.insert(bucket.name).second) << bucket.name << " has two rows";
        EXPECT_TRUE(listed.count(bucket.name)) << bucket.name << " is not in BUCKET_ORDER";
        EXPECT_FALSE(bucket.needles.empty()) << bucket.name;
        for (std::string_view needle : bucket.needles) {
            // A needle with a capital or an outer or doubled blank can never match the
            // lower-cased, collapsed genre.
            std::string lowered(needle);
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_EQ(needle, lowered) << bucket.name;
            EXPECT_FALSE(needle.empty() || needle.front() == ' ' || needle.back() == ' ' ||
                         needle.find("  ") != std::string_view::npos)
                << bucket.name << ": '" << needle << "'";
        }
    }
    matched.insert(OTHER);
    EXPECT_EQ(matched, listed);
}
