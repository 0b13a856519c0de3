// The launcher's window on a virtual display: it opens on the app's page,
// the page's save bridge answers, and closing the window ends the process.
#include "core/lists/list_export.h"
#include "core/platform/fs_util.h"
#include "core/platform/process.h"
#include "launcher/probe.h"
#include "tests/support/server.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr const char* XVFB = "/usr/bin/Xvfb";

// Xvfb on a display number nobody uses; ended with the object.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (int n = 90 + ::getpid() % 300;; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            name_ = ":" + std::to_string(n);
            server_ = process::Child({XVFB, name_, "-screen", "0", "1400x900x24", "-nolisten", "tcp"});
            for (int i = 0; i < 500 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    process::Child server_;
};

}  // namespace

TEST(Window, OpensOnTheAppPageAnswersTheSaveBridgeAndEndsWhenClosed) {
    if (!fs::exists(XVFB)) GTEST_SKIP() << "Xvfb is not installed (scripts/bootstrap installs it)";
    testkit::TempHome home;
    VirtualDisplay display;
    const int port = testkit::free_port();
    const fs::path run_dir = home.path() / "window-run";
    fs::create_directories(run_dir);
    const fs::path source = list_export::exports_dir() / "Friday-1.m3u";
    testkit::write_text(source, "#EXTM3U\n/music/a.mp3\n");
    testkit::write_text(home.app_dir() / "config.json", "{}");
    const fs::path destination = home.path() / "Desktop" / "Friday.m3u";
    fs::create_directories(destination.parent_path());
    // Called from the page as its own scripts would.
    testkit::write_text(run_dir / "script.js", R"JS(
        const save = window.velmora.save_m3u;
        const answers = {
          cancelled: await save(')JS" + source.string() + R"JS(', ''),
          missing: await save('', 'x.m3u'),
          outside: await save(')JS" + (home.app_dir() / "config.json").string() + R"JS(', 'x.m3u'),
          copied: await save(')JS" + source.string() + R"JS(', 'Friday.m3u'),
          reload_keys: window.__velmoraReloadBound === true,
        };
        // Another site: never inside the window, but in the DJ's browser.
        const link = document.createElement('a');
        link.href = 'https://example.org/elsewhere';
        document.body.append(link);
        link.click();
        await new Promise((done) => setTimeout(done, 1500));
        answers.still_here = location.href.startsWith('http://127.0.0.1:');
        return JSON.stringify(answers);
    )JS");

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("XDG_STATE_HOME", (home.path() / "state").c_str(), 1);
        ::setenv("VELMORA_PORT", std::to_string(port).c_str(), 1);
        ::setenv("VELMORA_TEST_WINDOW_DIR", run_dir.c_str(), 1);
        ::setenv("VELMORA_TEST_SAVE_ANSWERS", ("|" + destination.string()).c_str(), 1);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("VELMORA_BROWSER", ("echo >>" + (run_dir / "opened").string()).c_str(), 1);
        ::execl(VELMORA_BINARY, VELMORA_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) != pid)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the window did not close; log:\n"
               << fs_util::read_file(home.path() / "state" / "velmora" / "app.log").value_or("");
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string loaded = fs_util::read_file(run_dir / "loaded").value_or("");
    EXPECT_EQ(loaded.rfind("http://127.0.0.1:" + std::to_string(port) + "/", 0), 0u) << loaded;
    EXPECT_NE(loaded.find("\nVelmora \u2014 Beta\n"), std::string::npos) << loaded;
    ASSERT_TRUE(fs::exists(run_dir / "window.png"));
    EXPECT_GT(fs::file_size(run_dir / "window.png"), 10'000u) << "a blank snapshot";
    fs::create_directories(VELMORA_SCREENSHOTS);
    fs::copy_file(run_dir / "window.png", fs::path(VELMORA_SCREENSHOTS) / "launcher-window.png",
                  fs::copy_options::overwrite_existing);

    const Json answers = Json::parse(fs_util::read_file(run_dir / "script-result.json").value_or("null"));
    EXPECT_EQ(answers, (Json{{"cancelled", {{"cancelled", true}}},
                             {"missing", {{"error", "source file missing"}}},
                             {"outside", {{"error", "source file missing"}}},
                             {"copied", {{"ok", true}, {"path", destination.string()}}},
                             {"reload_keys", true},
                             {"still_here", true}}));
    EXPECT_EQ(fs_util::read_file(run_dir / "opened"), "https://example.org/elsewhere\n");
    EXPECT_EQ(fs_util::read_file(destination), "#EXTM3U\n/music/a.mp3\n");
    // The server lived in the launcher's process and went with it.
    EXPECT_TRUE(launcher::port_is_free(port));
    EXPECT_NE(fs_util::read_file(home.path() / "state" / "velmora" / "app.log").value_or("").find(" INFO Window closed"),
              std::string::npos);
}
