// The processes behind a listening port, and stopping them. One source file
// per kind of system: port_owners_posix.cpp (Linux, macOS) and
// port_owners_windows.cpp.
#pragma once

#include <vector>

namespace velmora::launcher {

// Ascending, distinct ids of this user's processes listening on
// 127.0.0.1:<port>; never another user's, and never this process. Empty when
// none or when they cannot be learnt (logged).
std::vector<int> pids_on_port(int port);

enum class Stop {
    ask,    // SIGTERM; on Windows a forced tree kill
    force,  // SIGKILL
};

// Sends the stop; false (logged) when it could not be sent.
bool stop_pid(int pid, Stop how);

}  // namespace velmora::launcher
