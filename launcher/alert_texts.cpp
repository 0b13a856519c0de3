#include "launcher/alert.h"

namespace velmora::launcher {

Alert alert_for(Failure failure, int port, const std::string& log_file) {
    const std::string p = std::to_string(port);
    switch (failure) {
    case Failure::stale_kept_port:
        return {"Velmora failed to start", "An older Velmora is holding port " + p +
                                               " and couldn't be stopped. Quit it (or restart your machine) and "
                                               "relaunch. Log at: " + log_file};
    case Failure::foreign_holds_port:
        return {"Velmora can't start",
                "Port " + p + " is in use by another application. Quit that app and relaunch Velmora. Log at: " + log_file};
    case Failure::app_failed_to_load:
        return {"Velmora failed to start", "Couldn't import the cpp-httplib backend. Check the log at " + log_file};
    case Failure::server_silent:
        break;
    }
    return {"Velmora failed to start", "The local server didn't respond on port " + p + ". Log at: " + log_file};
}

std::string applescript_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace velmora::launcher
