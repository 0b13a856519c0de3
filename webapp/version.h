#pragma once

namespace velmora {
// The version of the whole build: compared by the launcher, shown by every page.
inline constexpr const char* APP_VERSION = "2.3.0";
}  // namespace velmora
