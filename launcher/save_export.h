// The window's save bridge: copies an M3U export the server has written to a
// place the DJ picks in the system's save dialog. The page may name any
// path, so only files inside ~/orvane/cache/exports are ever copied.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmora::launcher {

// Asks the DJ where to save, proposing `initial_name`; the chosen path, or
// nullopt / an empty path when they cancelled.
using SaveChooser = std::function<std::optional<std::string>(const std::string& initial_name)>;

// One of {"ok": true, "path"}, {"cancelled": true}, {"error": "no window
// attached"}, {"error": "source file missing"} or {"error": "<kind>: <text>"},
// as JSON text. `chooser` is empty while no window is attached. The copy goes
// to a temporary sibling of the destination first and then replaces it, so an
// interrupted copy never leaves half a playlist.
std::string save_m3u(const SaveChooser& chooser, const std::string& source, const std::string& suggested_name);

}  // namespace velmora::launcher
