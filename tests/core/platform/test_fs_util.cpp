#include "core/platform/fs_util.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
namespace fs = std::filesystem;

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporarySibling) {
    testkit::TempHome home;
    fs::path target = home.path() / "a" / "b" / "store.json";
    fs_util::atomic_write(target, "first");
    fs_util::atomic_write(target, "second, longer");
    EXPECT_EQ(fs_util::read_file(target).value(), "second, longer");
    int entries = 0;
    for (auto& e : fs::directory_iterator(target.parent_path())) { (void)e; ++entries; }
    EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, AppliesTheRequestedModeWhateverTheUmask) {
    testkit::TempHome home;
    fs::path target = home.path() / "secret.json";
    ::umask(0);
    fs_util::atomic_write(target, "{}", 0600);
    ::umask(022);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailureKeepsTheOldFile) {
    testkit::TempHome home;
    fs::path target = home.path() / "store.json";
    fs_util::atomic_write(target, "old");
    // A target that is a non-empty folder cannot be replaced by a file.
    fs::path folder = home.path() / "folder";
    fs::create_directories(folder / "inside");
    EXPECT_THROW(fs_util::atomic_write(folder, "new"), std::system_error);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(fs_util::read_file(target).value(), "old");
}

TEST(WriteNew, CreatesOnlyWhenTheNameIsFreeAndLeavesNoTemporarySibling) {
    testkit::TempHome home;
    const fs::path target = home.path() / "a" / "Set.crate";
    EXPECT_TRUE(fs_util::write_new(target, "first", 0600));
    EXPECT_FALSE(fs_util::write_new(target, "second"));
    EXPECT_EQ(fs_util::read_file(target).value(), "first");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A further name for an existing file, never over another file.
    EXPECT_TRUE(fs_util::link_new(target, home.path() / "a" / "copy"));
    EXPECT_FALSE(fs_util::link_new(home.path() / "a" / "copy", target));
    EXPECT_EQ(fs_util::read_file(home.path() / "a" / "copy").value(), "first");
    int entries = 0;
    for (auto& e : fs::directory_iterator(target.parent_path())) { (void)e; ++entries; }
    EXPECT_EQ(entries, 2);
}

TEST(ReadFile, MissingFileOrFolderIsNullopt) {
    testkit::TempHome home;
    EXPECT_FALSE(fs_util::read_file(home.path() / "nope").has_value());
    EXPECT_FALSE(fs_util::read_file(home.path()).has_value());
}

TEST(PathText, TrailingSlashesLastComponentAndHome) {
    struct Case {
        std::string path;
        std::string bare;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"/Volumes/My Music/", "/Volumes/My Music", "My Music"},
        {"/Volumes/My Music//", "/Volumes/My Music", "My Music"},
        {"/Volumes/My Music", "/Volumes/My Music", "My Music"},
        {"Music", "Music", "Music"},
        {"/", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs_util::without_trailing_slashes(c.path), c.bare);
        EXPECT_EQ(fs_util::last_component(c.path), c.last);
    }

    testkit::TempHome home;
    EXPECT_EQ(fs_util::expand_home("~"), home.path());
    EXPECT_EQ(fs_util::expand_home("~/VirtualDJ"), home.path() / "VirtualDJ");
    EXPECT_EQ(fs_util::expand_home("~dj/VirtualDJ"), fs::path("~dj/VirtualDJ"));
    EXPECT_EQ(fs_util::expand_home("/x/~/y"), fs::path("/x/~/y"));
}
