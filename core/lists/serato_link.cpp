#include "core/lists/serato_link.h"

#include "core/lists/crate_collision.h"
#include "core/platform/log.h"
#include "core/platform/wall_clock.h"

#include <unordered_set>

namespace velmora::serato_link {

using serato_db::Crate;
using serato_db::CrateList;

namespace {

std::string text_field(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <class Key>
const Crate* first_where(const CrateList& live, const std::string& wanted, Key key) {
    if (wanted.empty()) return nullptr;
    for (const auto& crate : live.crates)
        if (crate_collision::fold(key(crate)) == wanted) return &crate;
    return nullptr;
}

const Crate* by_path(const CrateList& live, std::string_view path) {
    return first_where(live, crate_collision::fold(path), [](const Crate& c) -> const std::string& { return c.path; });
}

const Crate* by_own_name(const CrateList& live, std::string_view name) {
    return first_where(live, crate_collision::fold(name), [](const Crate& c) -> const std::string& { return c.name; });
}

}  // namespace

CrateList read_live_crates() {
    CrateList live;
    try {
        live = serato_db::load_crates();
    } catch (const std::exception& failure) {
        log::warn(std::string("serato_db.load_crates() raised: ") + failure.what());
        throw SeratoUnavailableError(SERATO_UNREADABLE);
    }
    if (!live.available) throw SeratoUnavailableError(SERATO_NOT_MOUNTED);
    return live;
}

const Crate* find_by_name(const CrateList& live, std::string_view wanted) {
    if (const Crate* crate = by_path(live, wanted)) return crate;
    return by_own_name(live, wanted);
}

const Crate* find_linked(const CrateList& live, const Json& link) {
    if (!link.is_object()) return nullptr;
    if (auto path = link.find("path"); path != link.end() && path->is_string())
        return by_path(live, path->get<std::string>());
    return by_own_name(live, text_field(link, "name"));
}

Json link_to(const Crate& crate) {
    return {{"name", crate.name},
            {"path", crate.path},
            {"id", crate.id},
            {"snapshot_track_paths", crate.tracks},
            {"linked_at", wall_clock::now_unix()}};
}

std::vector<std::string> snapshot_of(const Json& link) {
    std::vector<std::string> snapshot;
    if (!link.is_object()) return snapshot;
    auto paths = link.find("snapshot_track_paths");
    if (paths == link.end() || !paths->is_array()) return snapshot;
    for (const auto& path : *paths)
        if (path.is_string()) snapshot.push_back(path.get<std::string>());
    return snapshot;
}

Difference compare(const std::vector<std::string>& snapshot, const std::vector<std::string>& crate_tracks) {
    const std::unordered_set<std::string> before(snapshot.begin(), snapshot.end());
    const std::unordered_set<std::string> now(crate_tracks.begin(), crate_tracks.end());
    Difference difference;
    for (const auto& id : crate_tracks)
        if (!before.count(id)) difference.added.push_back(id);
    std::unordered_set<std::string> seen;
    for (const auto& id : snapshot) {
        if (!seen.insert(id).second) continue;
        if (now.count(id))
            ++difference.unchanged_count;
        else
            difference.removed.push_back(id);
    }
    return difference;
}

}  // namespace velmora::serato_link
