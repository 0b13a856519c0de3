// The demo: a generated music drive and its own data home, so Velmora can be
// tried without a music drive and without touching the DJ's real ~/orvane.
#pragma once

#include <filesystem>

namespace velmora::launcher {

// $VELMORA_DEMO_HOME when set; else the user's state folder
// (~/Library/Application Support/Velmora/demo on macOS,
// ${XDG_STATE_HOME:-~/.local/state}/velmora/demo elsewhere).
std::filesystem::path demo_home();

// Makes `home` the program's HOME and fills it on first use: a drive of a few
// hundred generated tracks with Serato's database and crates, a complete
// configuration, and a scanned library. Later runs keep what is there (the
// DJ's edits to the demo survive). Throws when the files cannot be written.
void prepare_demo(const std::filesystem::path& home);

}  // namespace velmora::launcher
