#include "core/library/track_meta.h"

#include "demo/demo_library.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::track_meta;
namespace fs = std::filesystem;

namespace {

using Keys = std::optional<std::set<std::string>>;

LibraryTrack track_at(std::string path) {
    LibraryTrack track;
    track.path = std::move(path);
    track.filename = fs::path(track.path).filename().string();
    return track;
}

// A configured home with one mounted drive; the Serato database and the
// field mapping are written by the tests that need them.
struct DriveHome {
    testkit::TempHome home;
    fs::path drive = home.path() / "Volumes" / "DJ";

    DriveHome() { fs::create_directories(drive); }

    void configure(const Json& field_mapping = nullptr) {
        Json config = {{"drives", Json::array({drive.string()})}};
        if (!field_mapping.is_null()) config["field_mapping"] = field_mapping;
        testkit::write_text(home.app_dir() / "config.json", config.dump());
    }

    void write_serato(const demo_library::SeratoSpec& recipe) const {
        demo_library::write_serato_db(drive / "_Serato_" / "Library" / "location.sqlite", recipe);
    }
};

demo_library::SeratoAsset asset(std::int64_t id, std::string portable_id) {
    demo_library::SeratoAsset a;
    a.id = id;
    a.portable_id = std::move(portable_id);
    return a;
}

// Four assets, so that no small crate is taken for the catch-all crate.
demo_library::SeratoSpec serato_with_crate(const std::string& crate_name) {
    demo_library::SeratoSpec recipe;
    recipe.assets = {asset(1, "Music/A.mp3"), asset(2, "Music/B.mp3"), asset(3, "Music/X.mp3"),
                   asset(4, "Music/Y.mp3")};
    recipe.assets[0].play_count = 99;  // the brief takes play counts from the record, not from here
    recipe.crates = {{1, crate_name, std::nullopt, 1, {1}}};
    return recipe;
}

// The process-wide live map outlives a test; every test starts without one.
class LiveSerato : public ::testing::Test {
protected:
    void SetUp() override { _reset_serato_live(); }
    void TearDown() override { _reset_serato_live(); }
};

}  // namespace

// ------------------------------------------------------------------ Camelot

TEST(CamelotWindow, KeysAroundTheReference) {
    struct Case {
        const char* reference;
        int window;
        Keys keys;
    };
    const std::vector<Case> cases = {
        {"1A", 1, Keys{{"1A", "1B", "2A", "12A"}}},
        {"12B", 2, Keys{{"12B", "12A", "1B", "11B", "2B", "10B"}}},
        {"2A", 2, Keys{{"2A", "2B", "3A", "1A", "4A", "12A"}}},
        {" 8b ", 0, Keys{{"8B"}}},
        {"\t08a\n", -3, Keys{{"8A"}}},  // leading zero dropped; any window below 1 is the key alone
        {"8 A", 5, Keys{{"8A", "8B", "9A", "7A", "10A", "6A"}}},
        {"\u0661\u0662b", 0, Keys{{"12B"}}},  // a number in another script keeps its value
        {"13A", 1, std::nullopt},
        {"0A", 1, std::nullopt},
        {"8AB", 1, std::nullopt},
        {"8C", 1, std::nullopt},
        {"Am", 1, std::nullopt},
        {"123A", 1, std::nullopt},
        {"", 1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_camelot_window(c.reference, c.window), c.keys) << c.reference;
}

// ------------------------------------------------------------------- energy

TEST(ExtractEnergy, FirstValidLabelOfGroupingThenComments) {
    struct Case {
        const char* grouping;
        const char* comments;
        std::optional<int> energy;
    };
    const std::vector<Case> cases = {
        {"Energy 7", "", 7},
        {"energy: 7", "", 7},
        {"Energy - 7", "", 7},
        {"Energy 7-10", "", 7},
        {"8A - ENERGY\u00A09 - Peak", "", 9},
        {"Energy 8", "Energy 3", 8},
        {"", "Energy 4", 4},
        {"Warm up", "Energy 4", 4},
        {"Energy 11", "Energy 6", 6},  // out of range in the grouping: the comments decide
        {"Energy 11 Energy 5", "", std::nullopt},  // only a field's first label counts
        {"Energy 100", "", 10},  // the number is its first two digits
        {"Energy 0", "", std::nullopt},
        {"HighEnergy 5", "", std::nullopt},  // "energy" must start a word
        {"energy_5", "", std::nullopt},
        {"Energy", "Energy level high", std::nullopt},
        {"\xFF Energy 5", "", 5},  // invalid UTF-8 around the label does not hide it
    };
    for (const auto& c : cases)
        EXPECT_EQ(_extract_energy(c.grouping, c.comments), c.energy) << c.grouping << " | " << c.comments;

    LibraryTrack track;
    track.serato.grouping = "Energy 11";
    track.serato.comments = "Energy 6";
    EXPECT_EQ(_extract_energy(track), 6);
}

// ---------------------------------------------------------------- slow rule

TEST(BpmValue, ParsesADecimalNumberAndTruncates) {
    struct Case {
        const char* text;
        std::int64_t bpm;
    };
    const std::vector<Case> cases = {
        {"128", 128}, {"127.50", 127}, {" 85.9 ", 85}, {"+89.99", 89}, {"1e2", 100}, {"1_000", 1000},
        {"\u0668\u0665", 85}, {"-85.9", -85}, {".5", 0}, {"", 0}, {"abc", 0}, {"85 BPM", 0}, {"8__5", 0},
        {"_85", 0}, {"0x55", 0}, {"nan", 0}, {"inf", 0}, {"1e400", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(bpm_value(c.text), c.bpm) << c.text;
}

TEST(IsSlowTrack, SlowCrateOrLowTempoWithLowEnergy) {
    struct Case {
        const char* label;
        const char* bpm;
        const char* grouping;
        std::vector<std::string> crates;
        bool slow;
    };
    const std::vector<Case> cases = {
        {"low tempo, low energy", "85.9", "Energy 4", {}, true},
        {"low tempo, energy 5", "85", "Energy 5", {}, false},
        {"low tempo, no energy", "70", "", {}, false},
        {"low energy, tempo 90", "90", "Energy 1", {}, false},
        {"tempo 0", "0", "Energy 1", {}, false},
        {"tempo unparsable", "slow", "Energy 1", {}, false},
        {"negative tempo", "-80", "Energy 1", {}, false},
        {"slow crate at any tempo", "128", "Energy 9", {"Weddings/Slow Jams"}, true},
        {"slow crate in any case", "", "", {"SLOWED + reverb"}, true},
        {"slow parent crate", "128", "", {"Slow Songs/Firsts"}, true},
        {"other crates", "128", "", {"Peak", "Weddings/First Dance"}, false},
    };
    for (const auto& c : cases) {
        LibraryTrack track;
        track.bpm = c.bpm;
        track.serato.grouping = c.grouping;
        track.serato.crate_names = c.crates;
        EXPECT_EQ(_is_slow_track(track), c.slow) << c.label;
    }
}

TEST(IsSlowTrack, GivenEnergyAndCratesReplaceTheRecords) {
    LibraryTrack track;
    track.bpm = "80";
    track.serato.grouping = "Energy 8";
    track.serato.crate_names = {"Slow Jams"};
    const std::vector<std::string> no_crates;
    const std::vector<std::string> live = {"Ballads/slow"};

    EXPECT_FALSE(_is_slow_track(track, std::nullopt, &no_crates));  // an empty list passed in is no crates
    EXPECT_TRUE(_is_slow_track(track, 3, &no_crates));
    EXPECT_TRUE(_is_slow_track(track, 9, &live));
    track.serato.crate_names.clear();
    EXPECT_FALSE(_is_slow_track(track));
    EXPECT_TRUE(_is_slow_track(track, 4));
}

// ------------------------------------------------------------ mapped fields

TEST(MappedFields, YearAndGenreFollowTheMapping) {
    struct Case {
        const char* label;
        FieldMapping mapping;
        const char* grouping;
        const char* album;
        const char* year;
        const char* genre;
    };
    LibraryTrack track;
    track.year = " 2004 ";
    track.genre = "\u00A0Pop\n";
    track.serato.comments = "Remastered 2019";
    track.serato.label = "  Label 21999 ";
    using S = FieldSource;
    const std::vector<Case> cases = {
        {"tags", {}, "Wedding 1985 First Dance", "Deep House", "2004", "Pop"},
        {"year from grouping", {S::grouping, S::default_}, "Wedding 1985 First Dance", "", "1985", "Pop"},
        {"no year in the field", {S::grouping, S::default_}, "Energy 7", "", "2004", "Pop"},
        {"year glued to letters", {S::grouping, S::default_}, "x1985 1985s 2100 1899", "", "2004", "Pop"},
        {"first of two years", {S::grouping, S::default_}, "1979 / 1985", "", "1979", "Pop"},
        {"digits of another script", {S::grouping, S::default_}, "19\u0668\u0665", "", "19\u0668\u0665", "Pop"},
        {"year inside a longer number", {S::label, S::default_}, "", "", "2004", "Pop"},
        {"year from comments", {S::comments, S::default_}, "", "", "2019", "Pop"},
        {"genre from album", {S::default_, S::album}, "", "  Deep House ", "2004", "Deep House"},
        {"empty field falls back", {S::album, S::album}, "", " \t", "2004", "Pop"},
        {"genre from grouping", {S::default_, S::grouping}, "Energy 7", "", "2004", "Energy 7"},
    };
    for (const auto& c : cases) {
        track.serato.grouping = c.grouping;
        track.album = c.album;
        EXPECT_EQ(_extract_year(track, c.mapping), c.year) << c.label;
        EXPECT_EQ(_extract_genre(track, c.mapping), c.genre) << c.label;
    }
}

TEST(MappedFields, MappingIsReadFromTheConfiguration) {
    DriveHome home;
    LibraryTrack track;
    track.year = "2004";
    track.genre = "Pop";
    track.serato.grouping = "Wedding 1985";
    track.serato.composer = "Funk";

    EXPECT_EQ(_resolved_mapping(), FieldMapping{});  // no configuration
    EXPECT_EQ(_extract_year(track), "2004");

    home.configure({{"year", "grouping"}, {"genre", "composer"}});
    EXPECT_EQ(_resolved_mapping(), (FieldMapping{FieldSource::grouping, FieldSource::composer}));
    EXPECT_EQ(_extract_year(track), "1985");
    EXPECT_EQ(_extract_genre(track), "Funk");
    EXPECT_EQ(_decade_for_track(track), "1980s");

    home.configure({{"year", "title"}, {"genre", 7}});  // not sources: the tags are read
    EXPECT_EQ(_resolved_mapping(), FieldMapping{});

    testkit::write_text(home.home.app_dir() / "config.json", "{broken");
    EXPECT_EQ(_resolved_mapping(), FieldMapping{});
    EXPECT_EQ(_extract_genre(track), "Pop");
}

TEST(Decade, FromTheFirstCenturyYearInTheText) {
    struct Case {
        const char* year;
        const char* decade;
    };
    const std::vector<Case> cases = {
        {"1955", "1950s & earlier"}, {"1900", "1950s & earlier"}, {"1959", "1950s & earlier"},
        {"1960", "1960s"}, {"1985", "1980s"}, {"1999", "1990s"}, {"2000", "2000s"}, {"2029", "2020s"},
        {"2030", "Unknown"}, {"2031", "Unknown"}, {"85", "Unknown"}, {"1899", "Unknown"}, {"", "Unknown"},
        {"12019", "2010s"}, {"19\u0668\u0665", "1980s"},
    };
    for (const auto& c : cases) EXPECT_EQ(_decade_for_year(c.year), c.decade) << c.year;

    LibraryTrack track;
    track.year = "2004";
    track.serato.grouping = "Wedding 1968";
    EXPECT_EQ(_decade_for_track(track, FieldMapping{}), "2000s");
    EXPECT_EQ(_decade_for_track(track, FieldMapping{FieldSource::grouping, FieldSource::default_}), "1960s");
}

// -------------------------------------------------------------- portable id

TEST(PortableIdFor, RelativeToTheDriveActiveNow) {
    Context context;
    context.drive = "/Volumes/DJ/";
    EXPECT_EQ(_portable_id_for(track_at("/Volumes/DJ/Music/a.mp3"), context), "Music/a.mp3");
    EXPECT_EQ(_portable_id_for(track_at("/Volumes/DJX/Music/a.mp3"), context), "");
    EXPECT_EQ(_portable_id_for(track_at(""), context), "");
    context.drive.reset();
    EXPECT_EQ(_portable_id_for(track_at("/Volumes/DJ/Music/a.mp3"), context), "");

    DriveHome home;
    const LibraryTrack track = track_at((home.drive / "Music" / "a.mp3").string());
    EXPECT_EQ(_portable_id_for(track), "");  // nothing configured
    home.configure();
    EXPECT_EQ(_portable_id_for(track), "Music/a.mp3");
    fs::remove_all(home.drive);  // unmounted
    EXPECT_EQ(_portable_id_for(track), "");
}

// ---------------------------------------------------------- live Serato map

TEST_F(LiveSerato, HeldUntilExpiredThenReplacedWhole) {
    DriveHome home;
    home.configure();
    home.write_serato(serato_with_crate("First"));

    auto first = _serato_live();
    ASSERT_EQ(first->count("Music/A.mp3"), 1u);
    EXPECT_EQ(first->at("Music/A.mp3").crate_names, std::vector<std::string>{"First"});

    home.write_serato(serato_with_crate("Renamed"));
    EXPECT_EQ(_serato_live(), first);  // still within its lifetime: no reload

    _reset_serato_live();
    auto second = _serato_live();
    EXPECT_EQ(second->at("Music/A.mp3").crate_names, std::vector<std::string>{"Renamed"});
    EXPECT_EQ(first->at("Music/A.mp3").crate_names, std::vector<std::string>{"First"});  // readers keep theirs
}

TEST_F(LiveSerato, AnEmptyLoadIsHeldLikeAnyOther) {
    DriveHome home;  // not configured yet: nothing to load
    auto empty = _serato_live();
    EXPECT_TRUE(empty->empty());

    home.configure();
    home.write_serato(serato_with_crate("First"));
    EXPECT_TRUE(_serato_live()->empty());

    _reset_serato_live();
    EXPECT_EQ(_serato_live()->count("Music/A.mp3"), 1u);
}

TEST_F(LiveSerato, BriefTakesCratesLiveAndTheRestFromTheRecord) {
    DriveHome home;
    home.configure();
    demo_library::SeratoSpec recipe = serato_with_crate("Live Crate");
    home.write_serato(recipe);

    auto record = [&](const char* id, std::vector<std::string> crates) {
        LibraryTrack track = track_at((home.drive / id).string());
        track.serato.play_count = 7;
        track.serato.color = 0xFF0000;
        track.serato.rating = 0.5;
        track.serato.grouping = "Peak";
        track.serato.label = "Label";
        track.serato.crate_count = static_cast<std::int64_t>(crates.size());
        track.serato.crate_names = std::move(crates);
        return track;
    };
    struct Case {
        const char* label;
        LibraryTrack track;
        std::vector<std::string> crates;
    };
    const std::vector<Case> cases = {
        {"live entry with a crate", record("Music/A.mp3", {"Old Name"}), {"Live Crate"}},
        {"live entry without crates", record("Music/B.mp3", {"Deleted", "Old"}), {}},
        {"not in Serato", record("Music/C.mp3", {"Cached"}), {"Cached"}},
    };
    const Context context = current_context();
    for (const auto& c : cases) {
        const SeratoBrief brief = _serato_brief(c.track, context);
        const SeratoBrief expected{7, 0xFF0000, 0.5, static_cast<std::int64_t>(c.crates.size()), c.crates, "Peak",
                                   "Label"};
        EXPECT_EQ(brief, expected) << c.label;
        EXPECT_EQ(_serato_brief(c.track), expected) << c.label;  // the same without a context
    }

    // Outside the drive there is no portable id, so nothing is looked up live.
    LibraryTrack outside = record("Music/A.mp3", {"Old Name"});
    outside.path = "/elsewhere/Music/A.mp3";
    EXPECT_EQ(_serato_brief(outside, context).crate_names, std::vector<std::string>{"Old Name"});

    Json json = _serato_brief(cases[1].track, context);
    EXPECT_EQ(json.dump(), R"({"play_count":7,"color":16711680,"rating":0.5,"crate_count":0,"crate_names":[],)"
                           R"("grouping":"Peak","label":"Label"})");
}

// ------------------------------------------------------------------ briefs

TEST(TrackBrief, KeysInOrderWithDerivedValues) {
    Context context;
    context.drive = "/Volumes/DJ";
    context.mapping = {FieldSource::comments, FieldSource::grouping};
    auto live = std::make_shared<SeratoMap>();
    (*live)["Music/Artist - Song (Clean).mp3"].crate_names = {"Weddings/Slow Jams"};
    (*live)["Music/Artist - Song (Clean).mp3"].crate_count = 1;
    context.live = live;

    LibraryTrack track = track_at("/Volumes/DJ/Music/Artist - Song (Clean).mp3");
    track.source_folder = "Music";
    track.artist = "Artist";
    track.title = "Song (Intro)";  // the resolved title: "(Intro)" marks an intro edit
    track.variant.remix = true;     // stored at scan time; the brief computes its own
    track.album = "Album";
    track.bpm = "128";
    track.key = "8A";
    track.year = "2004";
    track.genre = "Pop";
    track.duration = 215.27;
    track.serato.grouping = "Funky House";
    track.serato.comments = "Energy 9 - Wedding 1985";
    track.serato.play_count = 3;
    track.serato.crate_names = {"Peak"};
    track.serato.crate_count = 1;

    const Json brief = _track_brief(track, context);
    const Json expected = Json::parse(R"json({
        "path": "/Volumes/DJ/Music/Artist - Song (Clean).mp3",
        "filename": "Artist - Song (Clean).mp3",
        "artist": "Artist", "title": "Song (Intro)", "album": "Album", "bpm": "128", "key": "8A",
        "year": "1985", "genre": "Funky House", "energy": 9, "slow": true, "duration": 215.27,
        "source_folder": "Music",
        "variant": {"edit": true, "qh": false, "short": false, "remix": false, "transition": false,
                    "clean": true, "dirty": false, "intro": true},
        "genre_bucket": "Funk",
        "play_count": 3, "color": null, "rating": 0.0, "crate_count": 1,
        "crate_names": ["Weddings/Slow Jams"], "grouping": "Funky House", "label": ""
    })json");
    EXPECT_EQ(brief.dump(), expected.dump());

    // The energy slot is null when no label is found; slow then needs the crate.
    track.serato.comments.clear();
    context.live = std::make_shared<SeratoMap>();
    const Json plain = _track_brief(track, context);
    EXPECT_TRUE(plain["energy"].is_null());
    EXPECT_FALSE(plain["slow"].get<bool>());
    EXPECT_EQ(plain["year"], "2004");
    EXPECT_EQ(plain["crate_names"], Json::array({"Peak"}));
}

TEST(TrackBrief, AnnotationsAreAddedOnlyWhenTheyApply) {
    Annotations annotations;
    annotations.user_tags["/m/tagged.mp3"] = {"Remix", "Baltimore Club"};
    annotations.user_tags["/m/untagged.mp3"] = {};
    annotations.saved_for_later = {"/m/tagged.mp3", "/m/saved.mp3"};
    struct Case {
        const char* path;
        Json added;
    };
    const std::vector<Case> cases = {
        {"/m/tagged.mp3", {{"user_tags", {"Remix", "Baltimore Club"}}, {"saved_for_later", true}}},
        {"/m/untagged.mp3", Json::object()},
        {"/m/saved.mp3", {{"saved_for_later", true}}},
        {"/m/other.mp3", Json::object()},
    };
    const Context context;
    for (const auto& c : cases) {
        const LibraryTrack track = track_at(c.path);
        const Json plain = _track_brief(track, context);
        Json expected = plain;
        for (const auto& [key, value] : c.added.items()) expected[key] = value;
        EXPECT_EQ(_track_brief(track, context, &annotations).dump(), expected.dump()) << c.path;
    }

    Json no_path = {{"title", "x"}};
    apply_annotations(no_path, annotations);
    EXPECT_EQ(no_path, Json({{"title", "x"}}));
}

TEST(MissingTrackStub, StandsForAnIdTheLibraryLacks) {
    EXPECT_EQ(_missing_track_stub("Music/Artist - Song.mp3").dump(),
              Json::parse(R"({"path": "", "portable_id": "Music/Artist - Song.mp3",
                  "filename": "Artist - Song.mp3", "artist": "", "title": "Artist - Song",
                  "album": "", "bpm": "", "key": "", "year": "", "genre": "", "energy": null,
                  "slow": false, "duration": 0.0, "variant": {}, "missing": true})")
                  .dump());

    struct Case {
        const char* id;
        const char* filename;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"Song.mp3", "Song.mp3", "Song"},
        {"Music/v1.2/Mr. Song.final.mp3", "Mr. Song.final.mp3", "Mr. Song.final"},
        {"Music/No Extension", "No Extension", "No Extension"},
        {"Music/.mp3", ".mp3", ""},
    };
    for (const auto& c : cases) {
        const Json stub = _missing_track_stub(c.id);
        EXPECT_EQ(stub["filename"], c.filename) << c.id;
        EXPECT_EQ(stub["title"], c.title) << c.id;
    }
}

// --------------------------------------------------------------- hydration

TEST(Hydration, LaterRecordWinsAndUnknownIdsBecomeStubs) {
    auto library = std::make_shared<LibraryCache>();
    // Two library folders, one inside the other, both hold the same file.
    LibraryTrack outer = track_at("/Volumes/DJ/House/Deep/Song.mp3");
    outer.source_folder = "House";
    LibraryTrack inner = outer;
    inner.source_folder = "House/Deep";
    library->tracks = {outer, track_at("/elsewhere/Song.mp3"), track_at(""), inner};

    Context context;
    context.drive = "/Volumes/DJ";
    const PortableIndex index = _portable_id_index(library, context);
    EXPECT_EQ(index.tracks.size(), 1u);  // off-drive and path-less records have no id
    ASSERT_NE(index.find("House/Deep/Song.mp3"), nullptr);
    EXPECT_EQ(index.find("House/Deep/Song.mp3")->source_folder, "House/Deep");

    const Json found = _portable_id_to_brief("House/Deep/Song.mp3", index, context);
    Json expected = _track_brief(inner, context);
    expected["portable_id"] = "House/Deep/Song.mp3";
    expected["missing"] = false;
    EXPECT_EQ(found.dump(), expected.dump());

    EXPECT_EQ(_portable_id_to_brief("House/Gone.mp3", index, context), _missing_track_stub("House/Gone.mp3"));

    // No drive active, or no library: every id is missing.
    context.drive.reset();
    EXPECT_TRUE(_portable_id_index(library, context).tracks.empty());
    EXPECT_EQ(_portable_id_to_brief("House/Deep/Song.mp3", _portable_id_index(nullptr, context), context)["missing"],
              true);
}
