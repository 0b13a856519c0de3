// Values derived from a library track record at request time: the DJ's energy
// rating, the slow-song flag, year and genre as the DJ's field mapping reads
// them, the decade, Camelot-compatible keys, live Serato crate membership, and
// the two compact records the front end shows, the Serato brief and the track
// brief, plus the stub for a Serato track that the library lacks.
//
// Briefs are computed for every row of every listing, so the per-track
// functions take a Context that a request builds once (field mapping, active
// drive, live Serato map) and then do constant work per track apart from one
// lookup in the live map. Every function also has an overload that builds
// what it needs itself, for single calls. No function here throws: unreadable
// values fall back (unparsable BPM 0, missing field empty, unreadable mapping
// "default", failing Serato load the empty map, no active drive no portable id).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/library/scan.h"
#include "core/library/serato_db.h"

namespace velmora::track_meta {

using Json = nlohmann::ordered_json;
using scan::LibraryCache;
using scan::LibraryTrack;
using serato_db::SeratoFields;
using serato_db::SeratoMap;

// ---------------------------------------------------------------- constants

// How long a loaded live Serato map is served before the next use reloads it.
inline constexpr double _SERATO_CACHE_TTL = 60.0;  // seconds

// Decade buckets in display order.
inline constexpr std::array<std::string_view, 9> DECADE_ORDER = {
    "1950s & earlier", "1960s", "1970s", "1980s", "1990s", "2000s", "2010s", "2020s", "Unknown"};

// ------------------------------------------------------------ field mapping

// Where a track's year or genre is read from: its own tag, or one of the
// record's text fields (the Serato texts, or the album tag).
enum class FieldSource { default_, grouping, comments, composer, remixer, label, album };

// "default", "grouping", ... as stored in the configuration.
std::string_view source_name(FieldSource source);
// The source of a stored name; any unknown name is the default.
FieldSource source_from_name(std::string_view name);

struct FieldMapping {
    FieldSource year = FieldSource::default_;
    FieldSource genre = FieldSource::default_;

    bool operator==(const FieldMapping&) const = default;
};

// The mapping stored in the configuration now; both default when it cannot be read.
FieldMapping _resolved_mapping();

// --------------------------------------------------------- live Serato map

// The process-wide Serato map (portable_id -> fields), loaded with
// serato_db::load_assets at the first use and again at the first use more
// than _SERATO_CACHE_TTL after the last load. A failing load is held as the
// empty map for the same time. Never null. A reload replaces the map as a
// whole: a pointer already handed out keeps its complete map. Callers on any
// thread; a reload happens under the lock, so concurrent callers wait for it
// instead of loading again.
std::shared_ptr<const SeratoMap> _serato_live();

// Drops the held map so that the next _serato_live() loads afresh, as when its
// lifetime has run out. For tests.
void _reset_serato_live();

// ------------------------------------------------------------------ context

// What the per-track derivations read from outside the record, taken once
// per request so that every row of a listing sees the same values.
struct Context {
    FieldMapping mapping;
    std::optional<std::string> drive;  // the active drive's path; nullopt when none is active
    std::shared_ptr<const SeratoMap> live = std::make_shared<const SeratoMap>();  // never null
};

// The mapping, the active drive and the live Serato map as they are now.
Context current_context();

// The active drive's path now; nullopt on any failure of user_config::active_drive.
std::optional<std::string> _active_drive_path();

// ------------------------------------------------------------ per track

// The record's portable_id relative to the context's drive: "" when the record
// has no path, no drive is active, or the path lies outside the drive.
std::string _portable_id_for(const LibraryTrack& track, const Context& context);
std::string _portable_id_for(const LibraryTrack& track);  // the drive active now

// The track's entry in the context's live Serato map, or nullptr.
const SeratoFields* _live_fields(const LibraryTrack& track, const Context& context);

// The Camelot keys within `window` steps of `reference` ("8A", " 8b "): the
// key itself; from 1 also the other letter and the numbers one up and down
// the wheel; from 2 also the numbers two up and down. Keys are written as the
// number without leading zeros and an upper-case letter. nullopt when the
// reference is not a Camelot key of 1 to 12.
std::optional<std::set<std::string>> _camelot_window(std::string_view reference, int window);

// The Mixed In Key energy rating ("Energy 7", "energy: 7", "Energy - 7-10"):
// the first "energy" label in `grouping`, else the first in `comments`,
// whose number is 1 to 10. A label with another number (11, 0) is skipped
// in favour of the next field. nullopt when no field gives one.
std::optional<int> _extract_energy(std::string_view grouping, std::string_view comments);
std::optional<int> _extract_energy(const LibraryTrack& track);  // the record's Serato grouping and comments

// A BPM text as a number: parsed as a decimal number ("127.50", " 85 ",
// "1e2") and truncated toward zero; 0 when it does not parse or is not finite.
std::int64_t bpm_value(std::string_view bpm);

// Slow when a crate path contains "slow" in any letter case (this wins), or
// when the BPM is above 0 and below 90 and the energy is known and at most 4.
// `energy` nullopt: read from the record. `crate_names` nullptr: the record's
// crate_names; an empty list passed in counts as no crates.
bool _is_slow_track(const LibraryTrack& track, std::optional<int> energy = std::nullopt,
                    const std::vector<std::string>* crate_names = nullptr);

// The year as the mapping reads it: the tagged year, stripped; or, for another
// source, the first year 1900-2099 standing as a word in that field, falling
// back to the tagged year when the field holds none.
std::string _extract_year(const LibraryTrack& track, const FieldMapping& mapping);
std::string _extract_year(const LibraryTrack& track);

// The genre as the mapping reads it: the tagged genre, stripped; or that
// field's whole text, stripped, falling back to the tagged genre when empty.
std::string _extract_genre(const LibraryTrack& track, const FieldMapping& mapping);
std::string _extract_genre(const LibraryTrack& track);

// The decade bucket (an element of DECADE_ORDER) of a year text: the first
// "19dd" or "20dd" in it; before 1960 "1950s & earlier", from 2030 or without
// such digits "Unknown".
std::string_view _decade_for_year(std::string_view year);
std::string_view _decade_for_track(const LibraryTrack& track, const FieldMapping& mapping);
std::string_view _decade_for_track(const LibraryTrack& track);

// --------------------------------------------------------------- records

// The Serato values a listing shows. Crate membership comes from the live map
// when it has the track (even when it lists no crates), so crates renamed or
// moved in Serato show without a rescan; the rest comes from the record.
struct SeratoBrief {
    std::int64_t play_count = 0;
    std::optional<std::int64_t> color;
    double rating = 0.0;
    std::int64_t crate_count = 0;
    std::vector<std::string> crate_names;
    std::string grouping;
    std::string label;

    bool operator==(const SeratoBrief&) const = default;
};

// Keys in this order: play_count, color, rating, crate_count, crate_names, grouping, label.
void to_json(Json& json, const SeratoBrief& brief);

SeratoBrief _serato_brief(const LibraryTrack& track, const Context& context);
SeratoBrief _serato_brief(const LibraryTrack& track);

// The DJ's personal annotations, read from their stores once per request by
// the caller and applied to every object of the response.
struct Annotations {
    std::unordered_map<std::string, std::vector<std::string>> user_tags;  // file path -> its tags
    std::unordered_set<std::string> saved_for_later;                      // saved file paths
};

// Adds "user_tags" (a copy of the file's tags, when it has any) and
// "saved_for_later": true (when the file is saved) to an object with a
// string "path"; never writes false or an empty list. Other objects are left
// unchanged.
void apply_annotations(Json& object, const Annotations& annotations);

// The track brief, keys in this order: path, filename, artist, title, album,
// bpm, key, year, genre (both as mapped), energy (1-10 or null), slow,
// duration, source_folder, variant (classify_variant of the file name and the
// resolved title, computed now), genre_bucket (of the mapped genre), the
// seven Serato brief keys, then the annotation keys when `annotations` is
// given and they apply.
Json _track_brief(const LibraryTrack& track, const Context& context, const Annotations* annotations = nullptr);
Json _track_brief(const LibraryTrack& track);

// What stands for a Serato portable_id that no library record has. Keys in
// this order: path "", portable_id, filename (after the last "/"), artist "",
// title (the file name before its last "."), album, bpm, key, year, genre
// (all ""), energy null, slow false, duration 0.0, variant {}, missing true.
Json _missing_track_stub(std::string_view portable_id);

// ----------------------------------------------------------- hydration

// Library records by portable_id, for views that list Serato's tracks. Holds
// the library it points into. Built per request: it reflects the drive of
// the context it was built with.
struct PortableIndex {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };
    std::shared_ptr<const LibraryCache> library;
    std::unordered_map<std::string, const LibraryTrack*, Hash, std::equal_to<>> tracks;

    // nullptr when no record has the id.
    const LibraryTrack* find(std::string_view portable_id) const;
};

// Every record with a non-empty portable id under the context's drive; of two
// records with the same id the later one in the library wins. `library` null:
// an empty index.
PortableIndex _portable_id_index(std::shared_ptr<const LibraryCache> library, const Context& context);

// The record's track brief plus portable_id and missing false (in that order,
// after the annotation keys), or the missing-track stub.
Json _portable_id_to_brief(std::string_view portable_id, const PortableIndex& index, const Context& context,
                           const Annotations* annotations = nullptr);

}  // namespace velmora::track_meta
