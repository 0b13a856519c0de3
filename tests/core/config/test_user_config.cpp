#include "core/config/config.h"
#include "core/platform/fs_util.h"
#include "core/config/user_config.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

using namespace velmora;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

void write_config(const testkit::TempHome& home, const std::string& text) {
    testkit::write_text(home.app_dir() / "config.json", text);
}

}  // namespace

TEST(UserConfigLoad, MissingOrDamagedFileReadsAsNoConfiguration) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"no file", std::nullopt},
        {"array", "[1, 2]"},
        {"bare number", "42"},
        {"broken json", "{\"drives\": [\"/x\""},
        {"empty file", ""},
        {"invalid utf-8", "{\"a\": \"\xff\xfe\"}"},
    };
    for (const auto& [label, content] : cases) {
        testkit::TempHome home;
        if (content) write_config(home, *content);
        SCOPED_TRACE(label);
        EXPECT_FALSE(user_config::load().has_value());
        EXPECT_FALSE(user_config::is_configured());
        EXPECT_TRUE(user_config::configured_drives().empty());
        EXPECT_TRUE(user_config::library_subdirs().empty());
        EXPECT_EQ(user_config::serato_drive_name(), "");
        try {
            user_config::active_drive();
            ADD_FAILURE() << "active_drive should fail";
        } catch (const user_config::NotFoundError& e) {
            EXPECT_STREQ(e.what(),
                         "No drives configured. Run the first-run setup wizard at "
                         "http://localhost:8780/setup");
        }
    }
}

TEST(UserConfigSave, WritesFreshValidFileOverDamagedOne) {
    testkit::TempHome home;
    write_config(home, "{not json");
    Json config = user_config::load_or_empty();
    config["drives"] = Json::array({"/Volumes/Mé"});
    user_config::save(config);
    auto stored = user_config::load();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["drives"][0], "/Volumes/Mé");
    EXPECT_EQ((*stored)["version"], 1);
    // Stored pretty-printed, non-ASCII as itself, readable by its owner only.
    std::string text = fs_util::read_file(user_config::config_file()).value();
    EXPECT_NE(text.find("\n  \"drives\""), std::string::npos);
    EXPECT_NE(text.find("Mé"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(user_config::config_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserConfigSave, KeepsCreatedAtAndUnknownKeysAcrossSaves) {
    testkit::TempHome home;
    write_config(home, R"({"created_at": 1000, "custom_key": {"a": [1, 2]}, "version": 1})");
    user_config::update([](Json& config) { config["scan_covers"] = true; });
    Json stored = *user_config::load();
    EXPECT_EQ(stored["created_at"], 1000);
    EXPECT_EQ(stored["custom_key"], Json::parse(R"({"a": [1, 2]})"));
    EXPECT_EQ(stored["scan_covers"], true);
    EXPECT_GE(stored["updated_at"].get<long long>(), 1000);

    Json fresh = Json::object();
    user_config::save(fresh);  // the caller's object carries the stamps
    EXPECT_EQ(fresh["version"], 1);
    EXPECT_TRUE(fresh.contains("created_at"));
    EXPECT_TRUE(fresh.contains("updated_at"));
}

TEST(UserConfigSave, ConcurrentUpdatesLoseNoChange) {
    testkit::TempHome home;
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([i] {
            for (int j = 0; j < 10; ++j)
                user_config::update([&](Json& c) { c["k" + std::to_string(i * 10 + j)] = j; });
        });
    for (auto& w : writers) w.join();
    Json stored = *user_config::load();
    for (int k = 0; k < 80; ++k) EXPECT_TRUE(stored.contains("k" + std::to_string(k))) << k;
}

TEST(UserConfigIsConfigured, Rules) {
    struct Case {
        const char* label;
        const char* config;
        bool configured;
    };
    const std::vector<Case> cases = {
        {"empty object", "{}", false},
        {"setup_complete without drives", R"({"setup_complete": true})", true},
        {"setup_complete false", R"({"setup_complete": false})", false},
        {"older wizard, complete",
         R"({"drives": ["/d"], "library_subdirs": ["M"], "spotify": {"client_id": "i", "client_secret": "s"}})",
         true},
        {"older wizard, no secret",
         R"({"drives": ["/d"], "library_subdirs": ["M"], "spotify": {"client_id": "i"}})", false},
        {"older wizard, empty secret",
         R"({"drives": ["/d"], "library_subdirs": ["M"], "spotify": {"client_id": "i", "client_secret": ""}})",
         false},
        {"older wizard, no folders",
         R"({"drives": ["/d"], "library_subdirs": [], "spotify": {"client_id": "i", "client_secret": "s"}})",
         false},
    };
    for (const auto& c : cases) {
        testkit::TempHome home;
        write_config(home, c.config);
        EXPECT_EQ(user_config::is_configured(), c.configured) << c.label;
    }
}

TEST(UserConfigDrives, SeratoDriveAnswers) {
    struct Case {
        const char* label;
        const char* config;
        const char* name;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"name from first drive", R"({"drives": ["/Volumes/MyMusic", "/Volumes/Backup"]})", "MyMusic",
         "/Volumes/MyMusic"},
        {"stored path loses trailing slashes", R"({"serato_drive_path": "/Users/me/Music//"})", "",
         "/Users/me/Music"},
        {"drive off /Volumes found by name", R"({"serato_drive_name": "Music", "drives": ["/Users/me/Music"]})",
         "Music", "/Users/me/Music"},
        {"unknown name falls back to /Volumes", R"({"serato_drive_name": "Gig", "drives": ["/Users/me/Music"]})",
         "Gig", "/Volumes/Gig"},
        {"trailing slash on the drive", R"({"drives": ["/media/dj/USB/"]})", "USB", "/media/dj/USB"},
        {"nothing", "{}", "", "/Volumes/"},
    };
    for (const auto& c : cases) {
        testkit::TempHome home;
        write_config(home, c.config);
        SCOPED_TRACE(c.label);
        EXPECT_EQ(user_config::serato_drive_name(), c.name);
        EXPECT_EQ(user_config::serato_drive_path(), c.path);
    }
}

TEST(UserConfigDrives, ActiveDrivePrefersPrimaryThenMirror) {
    testkit::TempHome home;
    fs::path primary = home.path() / "Primary", mirror = home.path() / "Mirror";
    Json config = {{"drives", {primary.string(), mirror.string()}}};
    write_config(home, config.dump());
    try {
        user_config::active_drive();
        ADD_FAILURE();
    } catch (const user_config::NotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "None of the configured drives are mounted. Looked for: " +
                                             primary.string() + ", " + mirror.string());
    }
    fs::create_directories(mirror);
    EXPECT_EQ(user_config::active_drive(), mirror);
    fs::create_directories(primary);
    EXPECT_EQ(user_config::active_drive(), primary);
}

TEST(UserConfigDrives, SubcratesFolderFallbacks) {
    testkit::TempHome home;
    // No drives at all: the boot-drive library folder.
    EXPECT_EQ(user_config::serato_subcrates_path(), home.path() / "Music" / "_Serato_" / "Subcrates");

    fs::path drive = home.path() / "USB";
    write_config(home, Json({{"drives", {drive.string()}}}).dump());
    fs::create_directories(drive);  // mounted but without a crate folder
    EXPECT_EQ(user_config::serato_subcrates_path(), home.path() / "Music" / "_Serato_" / "Subcrates");
    fs::create_directories(drive / "_Serato_" / "Subcrates");
    EXPECT_EQ(user_config::serato_subcrates_path(), drive / "_Serato_" / "Subcrates");
    EXPECT_EQ(config::serato_subcrates_path(), drive / "_Serato_" / "Subcrates");

    write_config(home, R"({"serato_subcrates_path": "/elsewhere/Subcrates"})");
    EXPECT_EQ(user_config::serato_subcrates_path(), fs::path("/elsewhere/Subcrates"));
}

TEST(UserConfigFieldMapping, ReadsOnlyValidSources) {
    struct Case {
        const char* stored;
        const char* year;
        const char* genre;
    };
    const std::vector<Case> cases = {
        {R"({})", "default", "default"},
        {R"({"field_mapping": {"year": "album", "genre": "bpm"}})", "album", "default"},
        {R"({"field_mapping": {"year": 7, "genre": "grouping", "other": "album"}})", "default", "grouping"},
        {R"({"field_mapping": "album"})", "default", "default"},
    };
    for (const auto& c : cases) {
        testkit::TempHome home;
        write_config(home, c.stored);
        Json mapping = user_config::field_mapping();
        EXPECT_EQ(mapping.size(), 2u) << c.stored;
        EXPECT_EQ(mapping["year"], c.year) << c.stored;
        EXPECT_EQ(mapping["genre"], c.genre) << c.stored;
    }
}

TEST(UserConfigFieldMapping, SaveCleansAndDismissalsStaySortedAndUnique) {
    testkit::TempHome home;
    Json saved = user_config::save_field_mapping({{"year", "comments"}, {"genre", "nope"}, {"x", "album"}});
    EXPECT_EQ(saved, Json({{"year", "comments"}, {"genre", "default"}}));
    EXPECT_EQ((*user_config::load())["field_mapping"], saved);

    user_config::dismiss_field_mapping_suggestion("year:grouping");
    user_config::dismiss_field_mapping_suggestion("genre:comments");
    user_config::dismiss_field_mapping_suggestion("year:grouping");
    EXPECT_EQ((*user_config::load())["field_mapping_suggestions_dismissed"],
              Json({"genre:comments", "year:grouping"}));
    EXPECT_EQ(user_config::field_mapping_dismissed_suggestions().size(), 2u);
}

TEST(UserConfigSpotify, CredentialsAbsentUnlessStoredAsStrings) {
    testkit::TempHome home;
    auto [none_id, none_secret] = user_config::spotify_credentials();
    EXPECT_FALSE(none_id || none_secret);
    write_config(home, R"({"spotify": {"client_id": "abc", "client_secret": null}})");
    auto [id, secret] = user_config::spotify_credentials();
    EXPECT_EQ(id.value_or("?"), "abc");
    EXPECT_FALSE(secret.has_value());
}
