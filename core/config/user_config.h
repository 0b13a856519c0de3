// The user configuration: one JSON object in ~/orvane/config.json, re-read on
// every access so that a change saved by one request is seen everywhere at once.
#pragma once

#include "core/platform/fs_util.h"

#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora::user_config {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline constexpr int CONFIG_VERSION = 1;

// State paths; all hang off the current $HOME, read on every call.
using fs_util::app_dir;         // ~/orvane
fs::path config_file();         // ~/orvane/config.json
fs::path cache_dir();           // ~/orvane/cache
fs::path library_cache();       // ~/orvane/cache/library.json
fs::path playlist_cache_dir();  // ~/orvane/cache/spotify-playlists

// The drive answers fail with this when no configured drive can be used.
class NotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value is "set" when present and not null, false, 0, "", [] or {}.
bool is_set(const Json& value);
// `is_set` of obj[key]; false when obj is not an object.
bool is_set(const Json& obj, const char* key);

// The stored object; nullopt when the file is missing, unreadable, not JSON,
// or not a JSON object. Callers treat nullopt as an empty object.
std::optional<Json> load();
// load(), or an empty object.
Json load_or_empty();

// Writes the whole object (0600, atomic replacement), creating ~/orvane when
// missing. Fills `version` and `created_at` when absent and stamps
// `updated_at`; the caller's object carries the stamped values afterwards.
// Throws on failure (folder cannot be made, disk full, no permission).
void save(Json& config);

// Load, change, save as one step: every writer goes through here so that two
// requests changing different keys never lose each other's change. The
// mutator sees an empty object when there is no valid file.
void update(const std::function<void(Json&)>& change);

bool is_configured();
std::vector<std::string> configured_drives();
std::vector<std::string> library_subdirs();
std::string serato_drive_name();
std::string serato_drive_path();
fs::path serato_subcrates_path();
// The first configured drive that exists on disk; throws NotFoundError.
fs::path active_drive();

// Field mapping: which tag field supplies a track's year and genre.
inline const char* const FIELD_MAPPING_VALID_SOURCES[] = {
    "default", "grouping", "comments", "composer", "remixer", "label", "album"};
Json field_mapping_default();
Json field_mapping();
Json save_field_mapping(const Json& mapping);
std::set<std::string> field_mapping_dismissed_suggestions();
void dismiss_field_mapping_suggestion(const std::string& key);

// Client id and secret; each nullopt when not stored as a string.
std::pair<std::optional<std::string>, std::optional<std::string>> spotify_credentials();

}  // namespace velmora::user_config
