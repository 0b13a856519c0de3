// The programs running on this machine, looked up by name.
#pragma once

#include <chrono>
#include <string_view>

namespace velmora::process_table {

// Whether a process other than this one runs a program whose name holds
// `needle` (ASCII case ignored). The name is the program's own (the kernel's
// process name, and the path it was started as: argv[0]), never its
// arguments, so a search for "Serato DJ" cannot find a tool that was merely
// asked about Serato DJ, such as another request's check.
//
// Linux reads /proc; other systems ask `pgrep -i` (process names only) with
// `time_limit`. Unreadable entries (processes that end meanwhile, other
// users' hidden ones) are skipped; a failing pgrep counts as no match.
bool program_running(std::string_view needle, std::chrono::milliseconds time_limit);

}  // namespace velmora::process_table
