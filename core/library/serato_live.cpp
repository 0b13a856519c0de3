/*
 * One mutex guards a single held map and its load time; current() serves or replaces the map and
 * reset() only empties it, so an expired map is noticed when somebody asks, not by a timer.
 */
#include "core/library/serato_live.h"

#include <chrono>
#include <exception>
#include <mutex>

namespace velmora::serato_live {
namespace {

using Clock = std::chrono::steady_clock;

struct LiveMap {
    std::mutex mutex;
    std::shared_ptr<const SeratoMap> map;  // null: none held
    Clock::time_point loaded_at;
};

LiveMap& live_map() {
    static LiveMap* held = new LiveMap();  // never destroyed: request threads may outlive main
    return *held;
}

}  // namespace

std::shared_ptr<const SeratoMap> current() {
    auto& held = live_map();
    std::lock_guard lock(held.mutex);
    const auto ttl = std::chrono::duration<double>(_SERATO_CACHE_TTL);
    if (held.map && Clock::now() - held.loaded_at <= ttl) return held.map;
    std::shared_ptr<const SeratoMap> fresh;
    try {
        fresh = std::make_shared<const SeratoMap>(serato_db::load_assets());
    } catch (const std::exception&) {
        fresh = std::make_shared<const SeratoMap>();
    }
    held.map = std::move(fresh);
    // Read after the load, so loading time is not taken from the lifetime: a load that takes 5 s
    // is still served for 60 s.
    held.loaded_at = Clock::now();
    return held.map;
}

void reset() {
    auto& held = live_map();
    std::lock_guard lock(held.mutex);
    held.map.reset();
}

}  // namespace velmora::serato_live
