#include "core/matching/custom_matches.h"

#include "core/platform/json_store.h"
#include "core/platform/wall_clock.h"
#include "core/text/text_regex.h"
#include "core/text/text_util.h"
#include "core/config/user_config.h"
#include "core/text/utf8_text.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace velmora::custom_matches {

namespace {

using Json = nlohmann::ordered_json;

// Serialises every load-change-save of the store in this process.
std::mutex store_mutex;

std::filesystem::path store_path() { return user_config::cache_dir() / "custom_matches.json"; }

const text_regex::Regex& parenthesized() {
    static const text_regex::Regex re(R"(\(.*?\))");
    return re;
}

const text_regex::Regex& bracketed() {
    static const text_regex::Regex re(R"(\[.*?\])");
    return re;
}

const text_regex::Regex& featuring() {
    static const text_regex::Regex re(R"(\s+(feat|featuring|ft|with)\.?\s+.+$)");
    return re;
}

// Every match of `re` replaced by `replacement`, scanning left to right.
std::string replace_all(const text_regex::Regex& re, std::string_view text, std::string_view replacement) {
    std::string out;
    size_t pos = 0;
    while (pos <= text.size()) {
        auto found = re.search(text, pos);
        if (!found) break;
        out.append(text, pos, found->begin() - pos);
        out.append(replacement);
        if (found->end() == found->begin()) {
            // An empty match: keep the next character and move past it.
            if (found->end() >= text.size()) {
                pos = text.size() + 1;
                break;
            }
            auto next = utf8_text::decode(text, found->end()).size;
            out.append(text, found->end(), next);
            pos = found->end() + next;
        } else {
            pos = found->end();
        }
    }
    if (pos < text.size()) out.append(text, pos, std::string_view::npos);
    return out;
}

std::string clean(std::string_view text) {
    std::string lowered = text_util::lower(utf8_text::sanitize(text));
    std::string without = replace_all(parenthesized(), lowered, " ");
    without = replace_all(bracketed(), without, " ");
    if (auto credit = featuring().search(without)) without.erase(credit->begin());
    return text_util::collapse_space(without);
}

// The "matches" object of the store, whatever state the file is in.
Json read_store() { return json_store::read_section(store_path(), "matches"); }

void write_store(const Json& matches) {
    json_store::write_section(store_path(), _SCHEMA_VERSION, "matches", matches);
}

}  // namespace

std::string _norm_key(std::string_view artist, std::string_view title) {
    return clean(artist) + "|" + clean(title);
}

Json load() { return read_store(); }

void save(std::string_view artist, std::string_view title, std::string_view path) {
    if ((artist.empty() && title.empty()) || path.empty()) return;
    std::lock_guard lock(store_mutex);
    Json matches = read_store();
    Json entry = Json::object();
    entry["path"] = std::string(path);
    entry["artist"] = std::string(artist);
    entry["title"] = std::string(title);
    entry["saved_at"] = wall_clock::now_seconds();
    matches[_norm_key(artist, title)] = entry;
    write_store(matches);
}

std::optional<std::string> lookup(std::string_view artist, std::string_view title) {
    Json matches = read_store();
    auto entry = matches.find(_norm_key(artist, title));
    if (entry == matches.end() || !entry->is_object()) return std::nullopt;
    auto path = entry->find("path");
    if (path == entry->end() || !path->is_string()) return std::nullopt;
    return path->get<std::string>();
}

bool remove(std::string_view artist, std::string_view title) {
    std::lock_guard lock(store_mutex);
    Json matches = read_store();
    auto key = _norm_key(artist, title);
    if (!matches.contains(key)) return false;
    matches.erase(key);
    write_store(matches);
    return true;
}

}  // namespace velmora::custom_matches
