// The library search behind the browser's search box: DJ filters first, then
// either a relevance ranking of the survivors against the free text, or a
// listing of them in a chosen order.
//
// Relevance favours exact word hits in title, artist, featured artists and
// album, rewards a query found whole in a field and a query that splits into
// an artist part and a title part, and prefers tracks the DJ already uses (in
// crates), DJ edits and recent downloads. A search is one pass over the
// library's index: a word is found in every track by one scan of the index's
// text, fuzzy ratios are taken only for tracks that can still be returned,
// and the caller builds briefs only for the page returned.
//
// Pure: nothing is read or written; any thread may search at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/library/search_index.h"
#include "core/library/search_query.h"
#include "core/library/track_meta.h"

namespace velmora::search {

// ------------------------------------------------------- relevance scoring

// Score of a word found in a field (as a substring).
inline constexpr double FIELD_EXACT_TITLE = 100;
inline constexpr double FIELD_EXACT_ARTIST = 92;
inline constexpr double FIELD_EXACT_FEAT = 80;
inline constexpr double FIELD_EXACT_ALBUM = 78;
// Multiplies the best partial ratio of a word that no field contains; so a
// fuzzy score is at most 55 and never a strong hit.
inline constexpr double FUZZY_FACTOR = 0.55;
inline constexpr double STRONG_HIT_THRESHOLD = 70;
// The whole normalised query (3 characters or more) found in a field.
inline constexpr double PHRASE_BONUS_TITLE = 250;
inline constexpr double PHRASE_BONUS_ARTIST = 180;
inline constexpr double PHRASE_BONUS_ALBUM = 120;
// Some words hit only the artist, others only the title, none both.
inline constexpr double SPLIT_BONUS = 220;
// Long titles matched by few words: per extra title word, and the ceiling.
inline constexpr double DENSITY_PENALTY_PER_WORD = 8;
inline constexpr double DENSITY_PENALTY_CAP = 120;
inline constexpr double CRATE_PRESENCE_BONUS = 40;
inline constexpr double CRATE_PER_BONUS = 12;
inline constexpr double CRATE_BONUS_CAP = 100;
inline constexpr double DJ_EDIT_BONUS = 50;  // edit, quick hit, short, intro or transition version
inline constexpr double REMIX_BONUS = 18;
inline constexpr double RECENT_BONUS_14D = 30;
inline constexpr double RECENT_BONUS_30D = 20;
inline constexpr double RECENT_BONUS_60D = 10;
// Results below this fraction of the best total are dropped.
inline constexpr double CUTOFF_FRACTION = 0.45;

// ------------------------------------------------------------- list mode

// The fuzzy pre-filter of list mode: token_set_ratio against norm_combined.
inline constexpr double LIST_MIN_RATIO = 40;
inline constexpr std::size_t LIST_PREFILTER_CAP = 1000;

// What relevance mode scores a track against.
struct Terms {
    std::string phrase;               // normalize_text of the free text
    std::vector<std::string> tokens;  // its words of 2 characters or more
    std::vector<search_query::ConstrainedToken> constrained;
    bool empty() const { return tokens.empty() && constrained.empty(); }
};
Terms terms_of(const search_query::Query& query);

struct Scored {
    int strong = 0;      // words with an exact hit
    double total = 0.0;  // with every bonus and penalty
    bool operator==(const Scored&) const = default;
};

// One track's relevance, or nullopt when it has neither a strong hit nor the
// phrase bonus. `now` in Unix seconds. For tests and tools: run() scores
// tracks in bulk, taking fuzzy ratios only where they can change the answer.
std::optional<Scored> score_track(const search_index::SearchIndex& index, std::size_t track, const Terms& terms,
                                  double now);

// ------------------------------------------------------------------ search

struct Hit {
    std::size_t track = 0;  // position in the library
    double score = 0.0;     // relevance mode: total scaled so that the best is 100.0, one decimal
};

struct Result {
    bool relevance = false;
    std::vector<Hit> hits;            // in answer order, at most the request's limit
    std::int64_t total = 0;           // tracks in the library
    std::int64_t filtered_total = 0;  // list mode: tracks that passed the filters (and the fuzzy pre-filter)
};

// The search of `request` over `index` (whose library the caller holds).
// `context` gives the live Serato crates for the slow filter; `now` in Unix
// seconds, taken once per request. Never throws except std::bad_alloc.
Result run(const search_index::SearchIndex& index, const search_query::Request& request,
           const track_meta::Context& context, double now);

}  // namespace velmora::search
