// The library browser's facets, counted over the library cache in one pass
// each (Serato colours, decade buckets, genre buckets), and the drive's
// top-level folders offered as library folders.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/library/scan.h"
#include "core/library/track_meta.h"

namespace velmora::library_browse {

namespace fs = std::filesystem;

// Serato's value for "no colour", besides a missing one.
inline constexpr std::int64_t NO_COLOR = 16777215;

// Top-level names never offered as library folders; every name beginning with
// "." is left out as well.
inline constexpr std::array<std::string_view, 10> FOLDER_SKIP_LIST = {
    "Library",         "_Serato_",         "Playlists",          "_Serato_Backup",
    ".Trashes",        ".fseventsd",       ".Spotlight-V100",    ".TemporaryItems",
    "Native Instruments", ".PKInstallSandboxManager",
};

struct ColorCount {
    std::optional<std::int64_t> value;  // nullopt: tracks without a colour
    std::int64_t count = 0;

    bool operator==(const ColorCount&) const = default;
};

// One entry per distinct colour, by count (largest first; equal counts in the
// order of first appearance in the cache), then one entry for the tracks
// without a colour (none or NO_COLOR), when there are any.
std::vector<ColorCount> color_counts(const scan::LibraryCache& cache);

// "#" and the low 24 bits as six lower-case hexadecimal digits.
std::string color_hex(std::int64_t value);

using BucketCounts = std::vector<std::pair<std::string_view, std::int64_t>>;

// Every bucket of track_meta::DECADE_ORDER in that order, with its number of
// tracks (the decade of the year as `mapping` reads it). `cache` null: zeros.
BucketCounts decade_counts(const scan::LibraryCache* cache, const track_meta::FieldMapping& mapping);

// Every bucket of genre_map::BUCKET_ORDER in that order, with its number of
// tracks (the bucket of the genre as `mapping` reads it). `cache` null: zeros.
BucketCounts genre_counts(const scan::LibraryCache* cache, const track_meta::FieldMapping& mapping);

// Names of the folders directly inside `drive` (symbolic links to folders
// count), minus FOLDER_SKIP_LIST and hidden names, sorted by code point.
// Not a readable folder: empty.
std::vector<std::string> drive_subdirs(const fs::path& drive);

}  // namespace velmora::library_browse
