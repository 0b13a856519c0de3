#include "launcher/alert.h"

#include "core/platform/process.h"

#include <cstdio>

namespace velmora::launcher {

// osascript waits until the alert is dismissed; the texts travel as escaped
// string literals of the one statement.
void show_fatal_alert(const Alert& alert) {
    const std::string statement = "display alert " + applescript_literal(alert.title) + " message " +
                                  applescript_literal(alert.message) + " as critical";
    const auto shown = process::run({"osascript", "-e", statement}, process::NO_LIMIT);
    if (!shown.ended()) std::fprintf(stderr, "[FATAL] %s: %s\n", alert.title.c_str(), alert.message.c_str());
}

}  // namespace velmora::launcher
