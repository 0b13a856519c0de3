#include "core/library/serato_live.h"

#include "tests/core/library/drive_home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::serato_live;
using testkit::DriveHome;
using testkit::LiveSerato;
using testkit::serato_with_crate;

TEST_F(LiveSerato, HeldUntilExpiredThenReplacedWhole) {
    DriveHome home;
    home.configure();
    home.write_serato(serato_with_crate("First"));

    auto first = current();
    ASSERT_EQ(first->count("Music/A.mp3"), 1u);
    EXPECT_EQ(first->at("Music/A.mp3").crate_names, std::vector<std::string>{"First"});

    home.write_serato(serato_with_crate("Renamed"));
    EXPECT_EQ(current(), first);  // still within its lifetime: no reload

    reset();
    auto second = current();
    EXPECT_EQ(second->at("Music/A.mp3").crate_names, std::vector<std::string>{"Renamed"});
    EXPECT_EQ(first->at("Music/A.mp3").crate_names, std::vector<std::string>{"First"});  // readers keep theirs
}

TEST_F(LiveSerato, AnEmptyLoadIsHeldLikeAnyOther) {
    DriveHome home;  // not configured yet: nothing to load
    auto empty = current();
    EXPECT_TRUE(empty->empty());

    home.configure();
    home.write_serato(serato_with_crate("First"));
    EXPECT_TRUE(current()->empty());

    reset();
    EXPECT_EQ(current()->count("Music/A.mp3"), 1u);
}
