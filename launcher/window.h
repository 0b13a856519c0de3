// The window that shows the server's pages. One source file per system:
// window_linux.cpp (GTK and WebKitGTK), window_macos.mm (Cocoa and WebKit),
// window_windows.cpp (Edge or Chrome in app mode), and window_none.cpp for
// builds without a toolkit, which always fall back to the default browser.
#pragma once

#include <string>

namespace velmora::launcher {

// True when a window can be shown here: a display is there and the toolkit
// starts. Call on the main thread, before run_window.
bool window_available();

// Shows `url` (the server's root) and returns when the user closed the
// window. Runs the toolkit's loop on the calling thread, which must be the
// main thread.
void run_window(const std::string& url);

}  // namespace velmora::launcher
