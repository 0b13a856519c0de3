// Keeping a scan job running long enough for a test to act on it.
#pragma once

#include <string>

namespace velmora::testkit {

// Holds the walk of `folder` at its first 50-file checkpoint until a cancel is
// requested (at most ten seconds), so a job is sure to be running meanwhile.
// Replaces any progress observer set before.
void hold_walk_until_cancelled(const std::string& folder);

}  // namespace velmora::testkit
