// The live Serato map: what Serato's database says about every file now,
// held in memory for a short while so that listings show crates renamed or
// moved in Serato without a rescan and without reading the database for
// every request.
#pragma once

#include <memory>

#include "core/library/serato_db.h"

namespace velmora::serato_live {

using serato_db::SeratoMap;

// How long a loaded live Serato map is served before the next use reloads it.
inline constexpr double _SERATO_CACHE_TTL = 60.0;  // seconds

// The process-wide Serato map (portable_id -> fields), loaded with
// serato_db::load_assets at the first use and again at the first use more
// than _SERATO_CACHE_TTL after the last load. A failing load is held as the
// empty map for the same time. Never null; never throws. A reload replaces
// the map as a whole: a pointer already handed out keeps its complete map.
// Callers on any thread; a reload happens under the lock, so concurrent
// callers wait for it instead of loading again.
std::shared_ptr<const SeratoMap> current();

// Drops the held map so that the next current() loads afresh, as when its
// lifetime has run out. For tests.
void reset();

}  // namespace velmora::serato_live
