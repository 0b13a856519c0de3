#include "tests/support/scan_hold.h"

#include "core/library/scan.h"

#include <chrono>
#include <thread>

namespace velmora::testkit {

void hold_walk_until_cancelled(const std::string& folder) {
    scan::set_progress_observer([folder](const std::string& walked, std::int64_t) {
        if (walked != folder) return;
        for (int i = 0; i < 1000 && !scan::is_cancel_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
}

}  // namespace velmora::testkit
