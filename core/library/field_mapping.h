// Help with the DJ's field mapping (which field a track's year and genre are
// read from; stored by user_config): suggestions drawn from the library when
// the tagged field is mostly empty and another field mostly holds values of
// the right shape, and sample values of every possible source.
//
// Pure functions of the library records: nothing is read or written here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/library/scan.h"
#include "core/library/track_meta.h"

namespace velmora::field_mapping {

using track_meta::FieldSource;

// A field is considered only when at least this percentage of tracks leave it empty.
inline constexpr std::int64_t EMPTY_THRESHOLD = 50;
// A source is suggested only when at least this percentage of those tracks
// hold a well-shaped value in it.
inline constexpr std::int64_t CONFIDENCE_THRESHOLD = 70;
// Distinct values a preview shows per field and source.
inline constexpr std::size_t SAMPLE_CAP = 5;
// Sample values shown with a suggested source.
inline constexpr std::size_t SUGGESTION_SAMPLES = 3;
// A genre sample is cut to this many characters.
inline constexpr std::size_t GENRE_SAMPLE_CHARS = 48;

// The fields a mapping redirects, always handled in this order.
enum class Canonical { year, genre };
inline constexpr std::array<Canonical, 2> CANONICAL_FIELDS = {Canonical::year, Canonical::genre};
std::string_view canonical_name(Canonical field);  // "year", "genre"

// "year:grouping": how a dismissed suggestion is remembered.
std::string dismissal_key(Canonical field, FieldSource source);

// 100 * part / whole rounded to the nearest integer, exact halves to the even
// neighbour (50.5 gives 50, 51.5 gives 52). `whole` must be positive.
std::int64_t rounded_percent(std::int64_t part, std::int64_t whole);

// The sample a field's text gives, or nullopt when the text is not of the
// field's shape: for the year the first year 1900-2099 standing as a word;
// for the genre (any text holding a letter of any alphabet) its first 48
// characters. `text` comes trimmed.
std::optional<std::string> sample_of(Canonical field, std::string_view text);

// One source's showing among the tracks whose tagged field is empty.
struct Candidate {
    FieldSource source = FieldSource::default_;
    std::int64_t valid_pct = 0;        // of those tracks, how many hold a well-shaped value here
    std::vector<std::string> samples;  // the first SUGGESTION_SAMPLES such values, in cache order

    bool operator==(const Candidate&) const = default;
};

struct Suggestion {
    Canonical field = Canonical::year;
    std::int64_t canonical_empty_pct = 0;  // tracks whose tagged field is empty
    Candidate suggested;
    std::vector<Candidate> alternatives;  // the other sources above 0 %, best first

    bool operator==(const Suggestion&) const = default;
};

// At most one suggestion per field, year first. For a field that at least
// EMPTY_THRESHOLD % of the tracks leave empty, the sources other than the
// default are ranked by their share of well-shaped values over those tracks
// (equal shares keep the source order); the first is suggested unless its
// share is below CONFIDENCE_THRESHOLD, the mapping in force already reads the
// field from it, or its dismissal key is in `dismissed`.
std::vector<Suggestion> suggestions(const scan::LibraryCache& cache, const track_meta::FieldMapping& in_force,
                                    const std::set<std::string>& dismissed);

// For one field, every source (track_meta::FIELD_SOURCES order; "default"
// reads the field itself) with up to SAMPLE_CAP distinct values, in cache
// order: the first year of each text that holds one, or the first 48
// characters of each genre text (letters or not).
using SourcePreviews = std::vector<std::pair<FieldSource, std::vector<std::string>>>;
SourcePreviews previews(const scan::LibraryCache& cache, Canonical field);

}  // namespace velmora::field_mapping
