#include "core/platform/json_store.h"

#include "core/platform/fs_util.h"

namespace velmora::json_store {

namespace {

struct TooDeep {};

}  // namespace

std::optional<Json> parse(std::string_view text) {
    // The callback sees each container as it opens, before anything inside
    // it is built, so a deep document stops after MAX_DEPTH levels.
    const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= MAX_DEPTH)
            throw TooDeep{};
        return true;
    };
    try {
        Json parsed = Json::parse(text, limit_depth, /*allow_exceptions=*/false);
        if (parsed.is_discarded()) return std::nullopt;
        return parsed;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

Json read_object(const std::filesystem::path& path) {
    auto text = fs_util::read_file(path);
    if (!text) return Json::object();
    auto parsed = parse(*text);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

void write(const std::filesystem::path& path, const Json& document) {
    fs_util::atomic_write(path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

Json read_section(const std::filesystem::path& path, const std::string& section) {
    Json document = read_object(path);
    auto entries = document.find(section);
    if (entries == document.end() || !entries->is_object()) return Json::object();
    return std::move(*entries);
}

void write_section(const std::filesystem::path& path, int version, const std::string& section, const Json& entries) {
    write(path, {{"version", version}, {section, entries}});
}

}  // namespace velmora::json_store
