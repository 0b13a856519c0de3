#include "core/platform/json_store.h"

#include "core/platform/fs_util.h"

namespace velmora::json_store {

Json read_object(const std::filesystem::path& path) {
    auto text = fs_util::read_file(path);
    if (!text) return Json::object();
    Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    return parsed.is_object() ? parsed : Json::object();
}

void write(const std::filesystem::path& path, const Json& document) {
    fs_util::atomic_write(path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}


}  // namespace velmora::json_store
