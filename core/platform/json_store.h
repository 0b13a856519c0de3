// The small JSON stores of the cache folder (remembered picks, track tags,
// save for later): whole-document reads that never fail and atomic writes.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace velmora::json_store {

using Json = nlohmann::ordered_json;

// The file's JSON object; an empty object when the file is missing,
// unreadable, not JSON or not an object.
Json read_object(const std::filesystem::path& path);

// Writes the document with an indent of two blanks, non-ASCII characters as
// themselves (invalid UTF-8 replaced), replacing the file atomically and
// creating its folder. Throws std::system_error on failure.
void write(const std::filesystem::path& path, const Json& document);

}  // namespace velmora::json_store
