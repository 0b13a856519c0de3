// The one place the rest of the program takes its state paths, drive answers
// and version marker lists from.
#pragma once

#include "core/config/user_config.h"
#include "core/text/variant_markers.h"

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

using variant_markers::CLEAN_MARKERS;
using variant_markers::DIRTY_MARKERS;
using variant_markers::DJ_EDIT_MARKERS;
using variant_markers::QH_MARKERS;
using variant_markers::REMIX_MARKERS;
using variant_markers::SHORT_EDIT_MARKERS;

}  // namespace velmora::config
