#include "launcher/alert.h"

#include <cstdio>

namespace velmora::launcher {

void show_fatal_alert(const Alert& alert) {
    std::fprintf(stderr, "[FATAL] %s: %s\n", alert.title.c_str(), alert.message.c_str());
    std::fflush(stderr);
}

}  // namespace velmora::launcher
