#include "core/platform/browser.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace velmora::browser {

namespace {

// Starts argv[0] found on PATH; does not wait for it to finish, but reaps it
// in the background so that no zombie is left.
bool spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The opener returns quickly (it hands the address to the browser), so
    // waiting for it here is short.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool open_url(const std::string& url) {
    if (const char* command = std::getenv("VELMORA_BROWSER"); command && *command) {
        // The command may carry its own arguments; the address is "$1".
        return spawn({"/bin/sh", "-c", std::string(command) + " \"$1\"", "velmora-browser", url});
    }
#ifdef __APPLE__
    return spawn({"open", url});
#else
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) return false;
    return spawn({"xdg-open", url});
#endif
}

}  // namespace velmora::browser
