#include "core/platform/json_store.h"

#include "core/platform/fs_util.h"

namespace velmora::json_store {

// One pass with JSON's own string rules; text that is not JSON is left to the
// parser to refuse. (The parser's callback could count as well, but it makes
// every parse several times slower.)
bool nests_too_deeply(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string capped_text(std::string_view text) {
    if (text.size() <= MAX_TEXT_BYTES) return std::string(text);
    std::size_t end = MAX_TEXT_BYTES;
    // Back off continuation bytes (10xxxxxx) so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::optional<Json> parse(std::string_view text) {
    if (nests_too_deeply(text)) return std::nullopt;
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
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
