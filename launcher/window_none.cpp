#include "launcher/window.h"

namespace velmora::launcher {

bool window_available() { return false; }

void run_window(const std::string&) {}

}  // namespace velmora::launcher
