// Answers that send a file from disk (audio from the music drive): confinement
// to a folder, validators, byte ranges, and streaming without reading the file
// into memory.
#pragma once

#include "webapp/frame/http.h"

#include <filesystem>
#include <optional>

namespace velmora::webapp {

namespace fs = std::filesystem;

// The canonical form of `path` (symbolic links followed, "." and ".." applied;
// a missing tail is normalised as text) when it is `root`'s canonical form or
// lies below it; nullopt when it lies elsewhere, when `path` is not absolute,
// or when `root` cannot be resolved.
std::optional<fs::path> confined_path(const fs::path& path, const fs::path& root);

// Sends the regular file at `path` as `content_type`, the way a browser's media
// player needs it:
// - validators: a strong ETag (modification time and size) and Last-Modified;
//   If-None-Match (which wins) or If-Modified-Since that still holds answers
//   304 without a body;
// - one byte range ("bytes=a-b", "a-", "-n"; an end past the file is cut to
//   it) answers 206 with Content-Range; a range that starts past the end of the
//   file answers 416 with "Content-Range: bytes */<size>"; several ranges, or an
//   If-Range that no longer matches, send the whole file with 200;
// - the body is read from disk piece by piece as the connection takes it; a
//   file that shrinks meanwhile cuts the answer off.
// Returns false, having sent nothing, when `path` cannot be opened as a
// regular file.
bool send_file(const Request& req, Response& res, const fs::path& path, const char* content_type);

}  // namespace velmora::webapp
