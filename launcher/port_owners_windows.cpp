// Windows: netstat lists the listeners with their process ids; taskkill ends
// a process tree. netstat shows no owner, so only listeners on 127.0.0.1
// count, and the probe before each step has already named them this product.
#include "launcher/port_owners.h"

#include "core/platform/log.h"
#include "core/platform/process.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

namespace velmora::launcher {

namespace {

bool same_caseless(std::string a, std::string b) {
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::toupper(c); });
    std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::toupper(c); });
    return a == b;
}

}  // namespace

std::vector<int> pids_on_port(int port) {
    const auto out = process::capture({"netstat", "-ano", "-p", "tcp"}, std::chrono::seconds(10));
    if (!out.exit.ended()) {
        log::error("Couldn't enumerate PIDs on port " + std::to_string(port) + ": netstat did not run");
        return {};
    }
    const std::string local = "127.0.0.1:" + std::to_string(port);
    std::set<int> pids;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream split(line);
        std::vector<std::string> fields;
        for (std::string field; split >> field;) fields.push_back(field);
        if (fields.size() < 5 || !same_caseless(fields[0], "TCP") || !same_caseless(fields[3], "LISTENING")) continue;
        if (fields[1] != local) continue;
        const std::string& pid = fields[4];
        // Nine digits at most, so std::stoi can't overflow a 32-bit int.
        if (pid.empty() || pid.size() > 9 ||
            !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        pids.insert(std::stoi(pid));
    }
    pids.erase(static_cast<int>(::GetCurrentProcessId()));
    return {pids.begin(), pids.end()};
}

// The kind of stop is ignored: a caller that asks first and then forces runs the same command
// twice.
bool stop_pid(int pid, Stop) {
    if (pid <= 0 || pid == static_cast<int>(::GetCurrentProcessId())) return false;
    // `/T` takes in the processes the target has started, and `/F` ends them without asking them
    // to close.
    const auto done = process::run({"taskkill", "/PID", std::to_string(pid), "/T", "/F"}, std::chrono::seconds(10));
    if (done.succeeded()) return true;
    log::error("Failed to stop PID " + std::to_string(pid));
    return false;
}

}  // namespace velmora::launcher
