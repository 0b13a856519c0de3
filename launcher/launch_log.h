// The launcher log: one file per user that every module's INFO-and-above
// lines reach in the launcher's process, opened before anything else runs.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::launcher {

// Where a system keeps the log: the folder `folder` under `base`.
// One source file per system (log_place_linux.cpp, ...).
struct LogPlace {
    std::filesystem::path base;
    std::string folder;
};
LogPlace log_place();

// This program's executable, and whether it runs as an installed package
// (one source file per system, with log_place).
std::filesystem::path executable_path();
bool runs_packaged();

// <base>/<folder>/app.log, creating the folder; <base>/app.log when the
// folder cannot be made.
std::filesystem::path log_path();

// Sends the log to log_path() (appending) and writes the start lines: a rule,
// "Velmora launcher starting", the runtime, the platform, the executable and
// the log file. Returns the file's path.
std::filesystem::path open_launcher_log();

}  // namespace velmora::launcher
