#include "webapp/frame/debug_ring.h"

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

namespace velmora::webapp::debug_ring {

namespace {
std::mutex ring_mutex;
std::deque<nlohmann::ordered_json> ring;
}  // namespace

void push(const nlohmann::ordered_json& entry) {
    std::lock_guard lock(ring_mutex);
    ring.push_back(entry);
    while (ring.size() > CAPACITY) ring.pop_front();
}

nlohmann::ordered_json snapshot() {
    std::lock_guard lock(ring_mutex);
    auto entries = nlohmann::ordered_json::array();
    for (auto it = ring.rbegin(); it != ring.rend(); ++it) entries.push_back(*it);
    return entries;
}

void clear() {
    std::lock_guard lock(ring_mutex);
    ring.clear();
}

}  // namespace velmora::webapp::debug_ring
