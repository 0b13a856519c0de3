// The fatal alerts that end a start which cannot go on, and how each system
// shows them. show_fatal_alert has one source file per system
// (alert_linux.cpp, alert_macos.cpp, alert_windows.cpp).
#pragma once

#include <string>
#include <string_view>

namespace velmora::launcher {

enum class Failure {
    stale_kept_port,     // an older server of this product could not be stopped
    foreign_holds_port,  // something else answers on the port
    app_failed_to_load,  // the web application could not be set up
    server_silent,       // the server never answered in time
};

struct Alert {
    std::string title;
    std::string message;
};

// The alert's title and text, naming the port and the launcher log.
Alert alert_for(Failure failure, int port, const std::string& log_file);

// `text` as an AppleScript string literal, quotes included: backslashes and
// double quotes escaped, so no text can end the literal early.
std::string applescript_literal(std::string_view text);

// Shows the alert and waits until the user dismisses it where the system has
// a dialog; writes "[FATAL] {title}: {message}" to standard error otherwise
// (and always on Linux).
void show_fatal_alert(const Alert& alert);

}  // namespace velmora::launcher
