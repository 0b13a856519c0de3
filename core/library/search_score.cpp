// Relevance mode: exact hits of every word found across the library in one
// scan of the index per word, the tracks that can still be returned scored in
// full (fuzzy ratios included), ranked, and walked down to the cut-off.
#include "core/library/search_stages.h"

#include "core/text/fuzz.h"
#include "core/text/text_util.h"

#include <algorithm>
#include <cstdlib>
#include <queue>

namespace velmora::search {

namespace {

using search_index::ALBUM;
using search_index::ARTIST;
using search_index::FEAT;
using search_index::Field;
using search_index::SearchIndex;
using search_index::TITLE;

constexpr std::uint8_t BIT_ARTIST = 1 << ARTIST;
constexpr std::uint8_t BIT_FEAT = 1 << FEAT;
constexpr std::uint8_t BIT_TITLE = 1 << TITLE;
constexpr std::uint8_t BIT_ALBUM = 1 << ALBUM;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr std::size_t PHRASE_MIN_CHARS = 3;
// The most a fuzzy ratio adds, and room for the rounding of sums taken in
// another order.
constexpr double MAX_FUZZY = FUZZY_FACTOR * 100;
constexpr double RANGE_SLACK = 1e-6;

// Which fields hold each term (free words first, then constrained words,
// then the phrase), one byte of field bits per term and track.
struct Hits {
    std::size_t terms = 0;
    std::vector<std::uint8_t> bits;       // track * terms + term
    std::vector<std::size_t> touched;     // tracks with any bit, in library order
    const std::uint8_t* of(std::size_t track) const { return bits.data() + track * terms; }
};

bool has_phrase(const Terms& terms) { return terms.phrase.size() >= PHRASE_MIN_CHARS; }

// The strong hits a track's bits give, without any fuzzy ratio: every hit in
// a field is exact, and every exact score is strong.
int strong_hits(const Terms& terms, const std::uint8_t* bits) {
    int strong = 0;
    std::size_t k = 0;
    for (; k < terms.tokens.size(); ++k) strong += bits[k] != 0;
    for (const auto& token : terms.constrained) {
        const std::uint8_t hit = bits[k++];
        if (token.field == ARTIST) strong += (hit & (BIT_ARTIST | BIT_FEAT)) != 0;
        else if (token.field == TITLE) strong += (hit & BIT_TITLE) != 0;
        else strong += (hit & BIT_ALBUM) != 0;
    }
    return strong;
}

double phrase_bonus(std::uint8_t hit) {
    if (hit & BIT_TITLE) return PHRASE_BONUS_TITLE;
    if (hit & BIT_ARTIST) return PHRASE_BONUS_ARTIST;
    if (hit & BIT_ALBUM) return PHRASE_BONUS_ALBUM;
    return 0.0;
}

// FUZZY_FACTOR times the best partial ratio against the non-empty fields.
double fuzzy(std::string_view token, std::initializer_list<std::string_view> fields) {
    double best = 0.0;
    for (std::string_view field : fields)
        if (!field.empty()) best = std::max(best, fuzz::partial_ratio(token, field));
    return FUZZY_FACTOR * best;
}

double exact_score(std::uint8_t hit) {
    if (hit & BIT_TITLE) return FIELD_EXACT_TITLE;
    if (hit & BIT_ARTIST) return FIELD_EXACT_ARTIST;
    if (hit & BIT_FEAT) return FIELD_EXACT_FEAT;
    return FIELD_EXACT_ALBUM;
}

double crate_bonus(std::int64_t crates) {
    if (crates <= 0) return 0.0;
    return std::min(CRATE_BONUS_CAP, CRATE_PRESENCE_BONUS + CRATE_PER_BONUS * static_cast<double>(crates - 1));
}

double version_bonus(const normalize::Variant& v) {
    if (v.edit || v.qh || v.short_ || v.intro || v.transition) return DJ_EDIT_BONUS;
    return v.remix ? REMIX_BONUS : 0.0;
}

double recency_bonus(std::int64_t added_at, double now) {
    if (added_at <= 0) return 0.0;
    const double age = (now - static_cast<double>(added_at)) / SECONDS_PER_DAY;
    if (age <= 14) return RECENT_BONUS_14D;
    if (age <= 30) return RECENT_BONUS_30D;
    if (age <= 60) return RECENT_BONUS_60D;
    return 0.0;
}

// The score of a track from its hit bits. With `unscored` given, no fuzzy
// ratio is taken: each word that would need one counts 0 and is counted in
// *unscored, so the full score lies between the total and the total plus
// MAX_FUZZY per word counted.
std::optional<Scored> score_bits(const SearchIndex& index, std::size_t track, const Terms& terms,
                                 const std::uint8_t* bits, double now, int* unscored = nullptr) {
    const std::string_view a = index.field(track, ARTIST), f = index.field(track, FEAT),
                           t = index.field(track, TITLE), b = index.field(track, ALBUM);
    Scored scored;
    double tokens_total = 0.0;
    int artist_only = 0, title_only = 0, both = 0;
    std::size_t k = 0;
    for (; k < terms.tokens.size(); ++k) {
        const std::uint8_t hit = bits[k];
        if (!hit) {
            if (unscored) ++*unscored;
            else tokens_total += fuzzy(terms.tokens[k], {a, f, t, b});
            continue;
        }
        tokens_total += exact_score(hit);
        ++scored.strong;
        const bool artist_side = hit & (BIT_ARTIST | BIT_FEAT);
        const bool title_side = hit & BIT_TITLE;
        if (artist_side && title_side) ++both;
        else if (artist_side) ++artist_only;
        else if (title_side) ++title_only;
    }
    for (const auto& token : terms.constrained) {
        const std::uint8_t hit = bits[k++];
        const bool artist = token.field == ARTIST, title = token.field == TITLE;
        const std::uint8_t own = artist ? (BIT_ARTIST | BIT_FEAT) : title ? BIT_TITLE : BIT_ALBUM;
        double score = 0.0;
        if (hit & own) {
            score = artist ? ((hit & BIT_ARTIST) ? FIELD_EXACT_ARTIST : FIELD_EXACT_FEAT)
                    : title ? FIELD_EXACT_TITLE
                            : FIELD_EXACT_ALBUM;
        } else if (unscored) {
            ++*unscored;
        } else {
            score = artist ? fuzzy(token.text, {a, f}) : title ? fuzzy(token.text, {t}) : fuzzy(token.text, {b});
        }
        tokens_total += score;
        scored.strong += score >= STRONG_HIT_THRESHOLD;
    }
    const double phrase = has_phrase(terms) ? phrase_bonus(bits[k]) : 0.0;
    if (scored.strong == 0 && phrase == 0.0) return std::nullopt;

    const double split = artist_only > 0 && title_only > 0 && both == 0 ? SPLIT_BONUS : 0.0;
    double density = 0.0;
    const std::int64_t title_words = index.facts(track).title_words;
    const std::int64_t title_hits = title_only + both;
    if (title_words > 6 && title_hits > 0) {
        const std::int64_t extras = std::max<std::int64_t>(0, title_words - title_hits - 3);
        density = std::min(DENSITY_PENALTY_CAP, DENSITY_PENALTY_PER_WORD * static_cast<double>(extras));
    }
    const scan::LibraryTrack& record = index.track(track);
    scored.total = tokens_total + phrase + split - density + crate_bonus(record.serato.crate_count) +
                   version_bonus(index.facts(track).variant) + recency_bonus(record.added_at, now);
    return scored;
}

std::size_t term_count(const Terms& terms) {
    return terms.tokens.size() + terms.constrained.size() + (has_phrase(terms) ? 1 : 0);
}

// Where every term occurs among the survivors.
Hits find_hits(const SearchIndex& index, const Survivors& survivors, const Terms& terms) {
    Hits hits;
    hits.terms = term_count(terms);
    hits.bits.assign(index.size() * hits.terms, 0);
    std::vector<std::uint8_t> seen(index.size(), 0);
    auto mark = [&](std::size_t term) {
        return [&, term](std::size_t track, Field field) {
            if (!survivors.contains(track)) return;
            hits.bits[track * hits.terms + term] |= static_cast<std::uint8_t>(1u << field);
            if (!seen[track]) {
                seen[track] = 1;
                hits.touched.push_back(track);
            }
        };
    };
    std::size_t term = 0;
    for (const auto& token : terms.tokens) index.for_each_containing(token, mark(term++));
    for (const auto& token : terms.constrained) index.for_each_containing(token.text, mark(term++));
    if (has_phrase(terms)) index.for_each_containing(terms.phrase, mark(term++));
    std::sort(hits.touched.begin(), hits.touched.end());
    return hits;
}

struct Ranked {
    int strong;
    double total;
    std::size_t track;
};

bool ranks_before(const Ranked& x, const Ranked& y) {
    if (x.strong != y.strong) return x.strong > y.strong;
    if (x.total != y.total) return x.total > y.total;
    return x.track < y.track;  // ties keep the library's order
}

}  // namespace

std::optional<Scored> score_track(const SearchIndex& index, std::size_t track, const Terms& terms, double now) {
    std::vector<std::uint8_t> bits(term_count(terms), 0);
    auto test = [&](std::size_t term, std::string_view needle) {
        for (std::size_t f = 0; f < search_index::FIELD_COUNT; ++f)
            if (index.field(track, static_cast<Field>(f)).find(needle) != std::string_view::npos)
                bits[term] |= static_cast<std::uint8_t>(1u << f);
    };
    std::size_t term = 0;
    for (const auto& token : terms.tokens) test(term++, token);
    for (const auto& token : terms.constrained) test(term++, token.text);
    if (has_phrase(terms)) test(term++, terms.phrase);
    return score_bits(index, track, terms, bits.data(), now);
}

Result relevance(const SearchIndex& index, const search_query::Request& request, const Survivors& survivors,
                 const Terms& terms, double now) {
    Result result;
    result.relevance = true;
    result.total = static_cast<std::int64_t>(index.size());
    const Hits hits = find_hits(index, survivors, terms);

    // Only exact hits are strong, so the strong hits of every track are known
    // before any fuzzy ratio. The walk stops at the first track with fewer
    // than max(1, best - 1) of them, and ranking puts every such track after
    // all others: only the tracks at or above that need a full score.
    int best = 0;
    for (std::size_t track : hits.touched) best = std::max(best, strong_hits(terms, hits.of(track)));
    const int min_strong = std::max(1, best - 1);
    if (best < min_strong) return result;  // only phrase hits: the walk stops at once

    // Tracks are first scored without fuzzy ratios, which gives each a
    // range: exact when no word needs one. Taking the ranges best first, a
    // ratio is computed only while the track could still reach the page.
    std::vector<Ranked> exact, open;  // open: `total` is the top of the range
    for (std::size_t track : hits.touched) {
        if (strong_hits(terms, hits.of(track)) < min_strong) continue;
        int unscored = 0;
        const auto low = score_bits(index, track, terms, hits.of(track), now, &unscored);
        if (!low) continue;
        if (unscored == 0) exact.push_back({low->strong, low->total, track});
        else open.push_back({low->strong, low->total + MAX_FUZZY * unscored + RANGE_SLACK, track});
    }
    const std::size_t limit = static_cast<std::size_t>(request.limit);
    // The best `limit` exact scores so far, the one ranked last on top.
    std::priority_queue<Ranked, std::vector<Ranked>, decltype(&ranks_before)> page(ranks_before);
    auto offer = [&](const Ranked& r) {
        page.push(r);
        if (page.size() > limit) page.pop();
    };
    for (const Ranked& r : exact) offer(r);
    std::sort(open.begin(), open.end(), ranks_before);
    for (const Ranked& bound : open) {
        if (page.size() == limit && ranks_before(page.top(), bound)) break;  // neither it nor any later one fits
        if (auto scored = score_bits(index, bound.track, terms, hits.of(bound.track), now))
            offer({scored->strong, scored->total, bound.track});
    }
    if (page.empty()) return result;
    std::vector<Ranked> ranked(page.size());
    for (std::size_t i = ranked.size(); i-- > 0; page.pop()) ranked[i] = page.top();

    const double top = ranked.front().total;
    const double min_total = top > 0 ? CUTOFF_FRACTION * top : 0.0;
    const double scale = top > 0 ? 100.0 / top : 1.0;
    for (const Ranked& r : ranked) {
        if (r.strong < min_strong || r.total < min_total) break;
        result.hits.push_back({r.track, text_util::round_one_decimal(r.total * scale)});
    }
    return result;
}

}  // namespace velmora::search
