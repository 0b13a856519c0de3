// A fixture for tests against the fake Spotify: a temporary home whose
// configuration holds the fake's client id and secret, with the Spotify
// client pointed at the fake.
#pragma once

#include "tests/support/fake_spotify.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

namespace velmora::testkit {

class SpotifyTest : public ::testing::Test {
protected:
    void SetUp() override { write_spotify_credentials(home.path()); }

    TempHome home;
    FakeSpotify fake;
    PointedAtFake pointed{fake};
};

}  // namespace velmora::testkit
