#include "core/lists/crate_collision.h"

#include "core/library/serato_db.h"
#include "core/platform/log.h"
#include "core/text/text_util.h"

#include <unordered_set>

namespace velmora::crate_collision {

namespace {

std::unordered_set<std::string> folded_names(const std::vector<std::string>& names) {
    std::unordered_set<std::string> folded;
    for (const auto& name : names)
        if (auto key = fold(name); !key.empty()) folded.insert(std::move(key));
    return folded;
}

}  // namespace

std::string fold(std::string_view name) { return utf8_text::casefold(text_util::strip(utf8_text::sanitize(name))); }

std::string _suggest_non_colliding_name(std::string_view name, const std::vector<std::string>& existing) {
    const auto taken = folded_names(existing);
    std::string candidate = std::string(name) + " (Set)";
    for (int counter = 2; taken.count(fold(candidate)); ++counter)
        candidate = std::string(name) + " (Set " + std::to_string(counter) + ")";
    return candidate;
}

std::optional<std::string> check(std::string_view name) {
    serato_db::CrateList live;
    try {
        live = serato_db::load_crates();
    } catch (const std::exception& failure) {
        log::warn(std::string("serato_db.load_crates() failed in collision check: ") + failure.what());
        return std::nullopt;
    }
    if (!live.available) return std::nullopt;
    const std::string wanted = fold(name);
    if (wanted.empty()) return std::nullopt;

    std::vector<std::string> existing;
    for (const auto& crate : live.crates)
        if (auto trimmed = std::string(text_util::strip(crate.name)); !trimmed.empty()) existing.push_back(trimmed);
    if (!folded_names(existing).count(wanted)) return std::nullopt;
    return _suggest_non_colliding_name(text_util::strip(name), existing);
}

}  // namespace velmora::crate_collision
