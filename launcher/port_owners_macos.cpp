// macOS: lsof lists the listeners, restricted to this user.
#include "launcher/port_owners.h"

#include "core/platform/log.h"
#include "core/platform/process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velmora::launcher {

std::vector<int> pids_on_port(int port) {
    // The `-a` makes lsof require all the selections together; without it they would be
    // alternatives, and this user's unrelated processes would be listed too. `-t` reduces the
    // output to bare process ids.
    const auto out = process::capture({"lsof", "-nP", "-a", "-u", std::to_string(::getuid()),
                                       "-iTCP@127.0.0.1:" + std::to_string(port), "-sTCP:LISTEN", "-t"},
                                      std::chrono::seconds(10));
    // Tests that lsof ended, not that it succeeded: it exits with 1 when nothing matches, and that
    // has to come out as an empty list.
    if (!out.exit.ended()) {
        log::error("Couldn't enumerate PIDs on port " + std::to_string(port) + ": lsof did not run");
        return {};
    }
    std::set<int> pids;
    std::istringstream tokens(out.text);
    for (std::string token; tokens >> token;) {
        // At most nine digits keep std::stoi within a 32-bit int: 999999999 fits, while a
        // ten-digit token could make it throw.
        if (token.empty() || token.size() > 9 ||
            !std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        pids.insert(std::stoi(token));
    }
    pids.erase(static_cast<int>(::getpid()));
    return {pids.begin(), pids.end()};
}

bool stop_pid(int pid, Stop how) {
    // kill takes 0 and negative ids as process groups, so only a positive id may reach it.
    if (pid <= 0 || pid == ::getpid()) return false;
    if (::kill(pid, how == Stop::ask ? SIGTERM : SIGKILL) == 0) return true;
    log::error("Failed to stop PID " + std::to_string(pid) + ": " + std::error_code(errno, std::generic_category()).message());
    return false;
}

}  // namespace velmora::launcher
