// The version of the whole build.
#pragma once

namespace velmora {
// Compared by the launcher with a running server, passed to every page, carried in the User-Agent.
inline constexpr const char* APP_VERSION = "2.3.0";
}  // namespace velmora
