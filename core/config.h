// The one place the rest of the program takes its state paths and drive
// answers from.
#pragma once

#include "core/user_config.h"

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
