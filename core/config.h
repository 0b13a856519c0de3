// The one place the rest of the program takes its state paths, drive answers
// and version marker lists from.
#pragma once

#include "core/user_config.h"
#include "core/variant_markers.h"

namespace velmora::config {

using user_config::active_drive;
using user_config::app_dir;
using user_config::cache_dir;
using user_config::config_file;
using user_config::library_cache;
using user_config::playlist_cache_dir;
using user_config::serato_drive_name;
using user_config::serato_drive_path;
using user_config::serato_subcrates_path;

}  // namespace velmora::config
