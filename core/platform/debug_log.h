// The support log file ~/orvane/debug.log: one timestamped line per call.
#pragma once

#include <string_view>

namespace velmora::debug_log {

// Appends "[YYYY-MM-DD HH:MM:SS] message". Never fails its caller: every
// error (folder, permissions, disk) is swallowed.
void _debug_log(std::string_view message) noexcept;

}  // namespace velmora::debug_log
