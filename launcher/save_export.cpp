/*
 * Copies an exported playlist to a destination the user chooses and reports the outcome as JSON
 * text. The source is checked before the dialog opens, so a refused path never prompts the user.
 * Only after a choice is the file read whole and written out.
 */
#include "launcher/save_export.h"

#include "core/lists/list_export.h"
#include "core/platform/fs_util.h"

#include <nlohmann/json.hpp>
#include <system_error>

namespace velmora::launcher {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A regular file (links resolved) inside the exports folder.
bool is_export(const std::string& source) {
    if (source.empty()) return false;
    std::error_code ec;
    // Resolving links and ".." on both sides first means the comparison below sees real locations;
    // a path that doesn't exist fails here.
    const fs::path file = fs::canonical(source, ec);
    if (ec || !fs::is_regular_file(file, ec)) return false;
    const fs::path exports = fs::canonical(list_export::exports_dir(), ec);
    if (ec) return false;
    // For exports in /h/exports, /h/exports/a.m3u becomes "a.m3u" and passes, while /h/other/a.m3u
    // becomes "../other/a.m3u" and is refused.
    const fs::path inside = file.lexically_relative(exports);
    return !inside.empty() && *inside.begin() != ".." && inside.is_relative();
}

}  // namespace

std::string save_m3u(const SaveChooser& chooser, const std::string& source, const std::string& suggested_name) {
    if (!chooser) return Json{{"error", "no window attached"}}.dump();
    if (!is_export(source)) return Json{{"error", "source file missing"}}.dump();
    try {
        const auto chosen = chooser(suggested_name.empty() ? "playlist.m3u" : suggested_name);
        if (!chosen || chosen->empty()) return Json{{"cancelled", true}}.dump();
        const auto bytes = fs_util::read_file(source);
        if (!bytes) return Json{{"error", "OSError: cannot read " + source}}.dump();
        fs_util::atomic_write(*chosen, *bytes);
        return Json{{"ok", true}, {"path", *chosen}}.dump();
    } catch (const std::system_error& e) {
        // This handler must precede the general one, since std::system_error derives from
        // std::exception.
        return Json{{"error", std::string("OSError: ") + e.what()}}.dump();
    } catch (const std::exception& e) {
        return Json{{"error", std::string("Error: ") + e.what()}}.dump();
    }
}

}  // namespace velmora::launcher
