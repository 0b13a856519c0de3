#include "core/matching/match.h"

#include "core/matching/custom_matches.h"
#include "core/text/fuzz.h"
#include "core/text/normalize.h"
#include "core/text/text_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

namespace velmora::match {

namespace {

using Position = std::uint32_t;
using Positions = std::vector<Position>;

// `_AUDIO_EXT`: one of these after a final "." is dropped by the exact key.
constexpr std::string_view AUDIO_EXTENSIONS[] = {"mp3", "m4a", "wav",  "flac", "aiff", "aif",
                                                 "aac", "ogg", "wma", "alac", "opus"};

// A playlist title at least this long never matches a file title shorter than
// SHORT_FILE_TITLE (both in characters of the normalised text).
constexpr std::size_t LONG_PLAYLIST_TITLE = 8;
constexpr std::size_t SHORT_FILE_TITLE = 6;

// Slack for comparing a bound computed differently from the ratio it bounds.
constexpr double BOUND_SLACK = 1e-9;

// ---------------------------------------------------------------- text

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// str.isspace() on ASCII.
bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view ascii_strip(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_ascii_space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_ascii_space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

void drop_audio_extension(std::string& text) {
    const auto dot = text.rfind('.');
    if (dot == std::string::npos) return;
    const std::string_view extension = std::string_view(text).substr(dot + 1);
    for (auto known : AUDIO_EXTENSIONS)
        if (extension == known) {
            text.resize(dot);
            return;
        }
}

// The exact key of text holding non-ASCII characters, step by step.
std::string norm_for_exact_unicode(std::string_view text) {
    std::string lowered = text_util::lower(text_util::strip(text));
    drop_audio_extension(lowered);
    std::string plain;
    plain.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        const char c = lowered[i];
        if (c == '_') {
            plain.push_back(' ');
            continue;
        }
        // U+2013, U+2014 -> "-"; U+2018, U+2019 -> "'"; U+201C, U+201D -> '"'.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < lowered.size() &&
            static_cast<unsigned char>(lowered[i + 1]) == 0x80) {
            char replacement = 0;
            switch (static_cast<unsigned char>(lowered[i + 2])) {
                case 0x93:
                case 0x94: replacement = '-'; break;
                case 0x98:
                case 0x99: replacement = '\''; break;
                case 0x9C:
                case 0x9D: replacement = '"'; break;
                default: break;
            }
            if (replacement) {
                plain.push_back(replacement);
                i += 2;
                continue;
            }
        }
        plain.push_back(c);
    }
    return text_util::collapse_space(plain);
}

// _norm_for_exact into a reused buffer. ASCII text, nearly every file name and
// tag, is keyed in one pass without allocating.
void norm_for_exact_into(std::string_view text, std::string& key) {
    key.clear();
    if (text.empty()) return;
    if (!is_ascii(text)) {
        key = norm_for_exact_unicode(text);
        return;
    }
    std::string_view stripped = ascii_strip(text);
    if (const auto dot = stripped.rfind('.'); dot != std::string_view::npos) {
        const std::string_view extension = stripped.substr(dot + 1);
        for (auto known : AUDIO_EXTENSIONS)
            if (extension.size() == known.size() &&
                std::equal(extension.begin(), extension.end(), known.begin(),
                           [](char a, char b) { return ascii_lower(a) == b; })) {
                stripped = stripped.substr(0, dot);
                break;
            }
    }
    // Low lines are blanks; runs of white space become one blank, none at the ends.
    bool blank_pending = false;
    for (char c : stripped) {
        if (c == '_' || is_ascii_space(static_cast<unsigned char>(c))) {
            blank_pending = !key.empty();
            continue;
        }
        if (blank_pending) key.push_back(' ');
        blank_pending = false;
        key.push_back(ascii_lower(c));
    }
}

// text_util::strip, with a shortcut for the usual text that starts and ends in
// a visible ASCII character.
std::string_view strip(std::string_view text) {
    if (text.empty()) return text;
    const auto front = static_cast<unsigned char>(text.front()), back = static_cast<unsigned char>(text.back());
    if (front < 0x80 && back < 0x80 && !is_ascii_space(front) && !is_ascii_space(back)) return text;
    return text_util::strip(text);
}

// The first word of a normalised text ("" when it has none).
std::string_view first_word(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && is_ascii_space(static_cast<unsigned char>(text[begin]))) ++begin;
    std::size_t end = begin;
    while (end < text.size() && !is_ascii_space(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(begin, end - begin);
}

// ------------------------------------------------------------- scoring parts

std::int64_t _added_at(const LibraryTrack& file) { return file.added_at; }

double _duration_score(std::optional<std::int64_t> duration_ms, double file_seconds) {
    const std::int64_t ms = duration_ms.value_or(0);
    if (ms == 0 || file_seconds == 0.0 || std::isnan(file_seconds)) return 50.0;
    const double d = std::abs(static_cast<double>(ms) / 1000.0 - file_seconds);
    if (d <= 3.0) return 100.0;
    if (d >= 30.0) return 0.0;
    return 100.0 - (d - 3.0) * 100.0 / 27.0;
}

bool _spotify_is_remix(const PlaylistTrack& track) {
    const std::string* album = track.details && track.details->album ? &*track.details->album : nullptr;
    const std::string text = text_util::lower(track.title + " " + (album ? *album : std::string()));
    return text.find("remix") != std::string::npos || text.find(" mix)") != std::string::npos ||
           text.find("rmx") != std::string::npos;
}

// A playlist track prepared once for scoring against many files.
struct Query {
    std::string norm_artist;
    std::string norm_title;
    std::u32string artist;  // norm_artist decoded
    std::u32string title;   // norm_title decoded
    std::optional<std::int64_t> duration_ms;
    bool wants_remix = false;
};

Query prepare(const PlaylistTrack& track) {
    Query query;
    query.norm_artist = normalize::normalize_text(track.artist);
    query.norm_title = normalize::normalize_text(track.title);
    query.artist = fuzz::decode_utf8(query.norm_artist);
    query.title = fuzz::decode_utf8(query.norm_title);
    if (track.details) query.duration_ms = track.details->duration_ms;
    query.wants_remix = _spotify_is_remix(track);
    return query;
}

enum class Gates { STRICT, RELAXED };

double crate_bonus(std::int64_t crate_count) {
    return crate_count > 0
               ? std::min(BONUS_CRATE_COUNT_PER * static_cast<double>(crate_count), BONUS_CRATE_COUNT_MAX)
               : 0.0;
}

double with_additions(double base, const Query& query, const normalize::Variant& variant, std::int64_t crate_count) {
    double score = base;
    if (variant.edit) score += BONUS_DJ_EDIT;
    if (variant.intro) score += BONUS_INTRO;
    if (variant.clean) score += BONUS_CLEAN;
    if (variant.remix && !query.wants_remix) score += PENALTY_REMIX_NO_REQ;
    if (crate_count > 0) score += crate_bonus(crate_count);
    return score;
}

// The score of one file: nullopt when a gate rejects it (the short-title gate
// in both modes, the title and artist gates when strict), and also when it
// would surely score below `floor`. The bounds that decide the latter (a
// ratio is at most 200 * shorter / total length; the title score is at most
// ratio + 15 and at most 100; the additions at most 8 + 2 + 1 + the crate
// bonus) spare the costly ratios for most files of a large pool; they never
// drop a file that reaches the floor.
//
// `texts` gives the component ratios of the file (title_size, title_ratio,
// title_token_set, artist_token_set) and its variant; each is asked for only
// when needed.
template <class Texts>
std::optional<double> score_file(const Query& query, Texts& texts, double file_duration, std::int64_t crate_count,
                                 Gates gates, double floor) {
    const std::size_t playlist_len = query.title.size(), file_len = texts.title_size();
    if (playlist_len >= LONG_PLAYLIST_TITLE && file_len < SHORT_FILE_TITLE) return std::nullopt;
    const bool strict = gates == Gates::STRICT;
    const double duration = _duration_score(query.duration_ms, file_duration);
    const double most_added = BONUS_DJ_EDIT + BONUS_INTRO + BONUS_CLEAN + crate_bonus(crate_count);
    auto below_floor = [&](double title_at_most, double artist_at_most) {
        return W_TITLE * title_at_most + W_ARTIST * artist_at_most + W_DURATION * duration + most_added <
               floor - BOUND_SLACK;
    };

    // Strict scoring rejects most files on the title alone; relaxed scoring has
    // no gates, and the artist score (shared by all files of an artist) bounds
    // it best.
    double artist_at_most = 100.0;
    if (!strict) artist_at_most = texts.artist_token_set();

    if (const std::size_t total = playlist_len + file_len; total > 0) {
        const double ratio_at_most =
            200.0 * static_cast<double>(std::min(playlist_len, file_len)) / static_cast<double>(total);
        if (strict && ratio_at_most + 15.0 < MIN_TITLE_INDIVIDUAL - BOUND_SLACK) return std::nullopt;
        if (below_floor(std::min(100.0, ratio_at_most + 15.0), artist_at_most)) return std::nullopt;
    }
    const double ratio_plus = texts.title_ratio() + 15.0;
    if (strict && ratio_plus < MIN_TITLE_INDIVIDUAL) return std::nullopt;
    if (below_floor(std::min(100.0, ratio_plus), artist_at_most)) return std::nullopt;
    const double title = std::min(texts.title_token_set(), ratio_plus);
    if (strict && title < MIN_TITLE_INDIVIDUAL) return std::nullopt;
    if (below_floor(title, artist_at_most)) return std::nullopt;
    const double artist = strict ? texts.artist_token_set() : artist_at_most;
    if (strict && artist < MIN_ARTIST_INDIVIDUAL && title < COVER_TITLE_THRESHOLD) return std::nullopt;
    const double base = W_TITLE * title + W_ARTIST * artist + W_DURATION * duration;
    return with_additions(base, query, texts.variant(), crate_count);
}

// The texts of one file scored on its own.
struct FileTexts {
    const Query& query;
    const LibraryTrack& file;
    std::u32string title = fuzz::decode_utf8(file.norm_title);
    std::u32string artist = fuzz::decode_utf8(file.norm_artist);

    std::size_t title_size() const { return title.size(); }
    double title_ratio() const { return fuzz::ratio(query.title, title); }
    double title_token_set() const { return fuzz::token_set_ratio(query.title, title); }
    double artist_token_set() const { return fuzz::token_set_ratio(query.artist, artist); }
    normalize::Variant variant() const { return normalize::classify_variant(file.filename, file.title); }
};

double score_one(const PlaylistTrack& track, const LibraryTrack& file, Gates gates) {
    const Query query = prepare(track);
    FileTexts texts{query, file};
    return score_file(query, texts, file.duration, file.serato.crate_count, gates,
                      -std::numeric_limits<double>::infinity())
        .value_or(0.0);
}

// Numbers the distinct strings of a collection 0, 1, 2, ... in order of first
// sight. An open-addressing table sized for `most` strings, kept at most half
// full: no allocation per string. The strings must outlive the interner.
class Interner {
public:
    explicit Interner(std::size_t most) {
        std::size_t capacity = 16;
        while (capacity < 2 * most) capacity <<= 1;
        slots_.assign(capacity, EMPTY);
        mask_ = capacity - 1;
        strings_.reserve(most);
    }

    // The id of `text`, and whether it was seen for the first time.
    std::pair<std::uint32_t, bool> intern(std::string_view text) {
        for (std::size_t i = std::hash<std::string_view>{}(text) & mask_;; i = (i + 1) & mask_) {
            const std::uint32_t id = slots_[i];
            if (id == EMPTY) {
                if (2 * (strings_.size() + 1) > slots_.size()) throw std::length_error("interner is full");
                slots_[i] = static_cast<std::uint32_t>(strings_.size());
                strings_.push_back(text);
                return {slots_[i], true};
            }
            if (strings_[id] == text) return {id, false};
        }
    }

private:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;
    std::vector<std::uint32_t> slots_;
    std::vector<std::string_view> strings_;
    std::size_t mask_ = 0;
};

// The library as one match_playlist call scores it. Every distinct normalised
// title and artist is decoded once, back to back in one buffer; each file
// points at its title and artist and keeps its duration and crate count
// beside them, so that a scan of a pool touches little memory. While one
// playlist track is scored (between calls of `begin`), the ratios of each
// distinct title and artist are remembered: the versions of a song share a
// title and an artist's files share the artist. Variants are classified on
// first use.
class LibraryView {
public:
    explicit LibraryView(const std::vector<LibraryTrack>& library)
        : library_(library), files_(library.size()), variants_(library.size()), classified_(library.size(), 0) {
        Interner title_ids(library.size()), artist_ids(library.size());
        std::u32string decoded;
        auto intern = [&](const std::string& norm, Interner& ids, std::vector<Text>& texts) {
            auto [id, added] = ids.intern(norm);
            if (added) {
                fuzz::decode_utf8(norm, decoded);
                texts.push_back({static_cast<std::uint32_t>(buffer_.size()), static_cast<std::uint32_t>(decoded.size())});
                buffer_ += decoded;
            }
            return id;
        };
        for (std::size_t pos = 0; pos < library.size(); ++pos) {
            File& file = files_[pos];
            file.title = intern(library[pos].norm_title, title_ids, titles_);
            file.artist = intern(library[pos].norm_artist, artist_ids, artists_);
            file.duration = library[pos].duration;
            file.crate_count = library[pos].serato.crate_count;
        }
        title_memo_.resize(titles_.size());
        artist_memo_.resize(artists_.size());
    }

    // Starts scoring for another playlist track: forgets the remembered ratios.
    void begin(const Query& query) {
        query_ = &query;
        ++generation_;
    }

    // As score_file, for the track given to `begin`.
    std::optional<double> score(Position pos, Gates gates, double floor) {
        const File& file = files_[pos];
        Texts texts{*this, pos, file.title, file.artist};
        return score_file(*query_, texts, file.duration, file.crate_count, gates, floor);
    }

private:
    struct Text {
        std::uint32_t begin = 0;
        std::uint32_t size = 0;
    };
    struct File {
        std::uint32_t title = 0;   // into titles_
        std::uint32_t artist = 0;  // into artists_
        double duration = 0.0;
        std::int64_t crate_count = 0;
    };
    static constexpr double UNKNOWN = -1.0;  // no ratio is negative
    struct TitleMemo {
        std::uint32_t generation = 0;
        double ratio = UNKNOWN;
        double token_set = UNKNOWN;
    };
    struct ArtistMemo {
        std::uint32_t generation = 0;
        double token_set = UNKNOWN;
    };

    struct Texts {
        LibraryView& view;
        Position pos;
        std::uint32_t title_id, artist_id;

        std::size_t title_size() const { return view.titles_[title_id].size; }
        double title_ratio() {
            double& value = view.title_memo(title_id).ratio;
            if (value == UNKNOWN) value = fuzz::ratio(view.query_->title, view.text(view.titles_[title_id]));
            return value;
        }
        double title_token_set() {
            double& value = view.title_memo(title_id).token_set;
            if (value == UNKNOWN)
                value = fuzz::token_set_ratio(view.query_->title, view.text(view.titles_[title_id]));
            return value;
        }
        double artist_token_set() {
            ArtistMemo& memo = view.artist_memo_[artist_id];
            if (memo.generation != view.generation_) memo = {view.generation_, UNKNOWN};
            if (memo.token_set == UNKNOWN)
                memo.token_set = fuzz::token_set_ratio(view.query_->artist, view.text(view.artists_[artist_id]));
            return memo.token_set;
        }
        const normalize::Variant& variant() { return view.variant(pos); }
    };

    std::u32string_view text(Text t) const { return std::u32string_view(buffer_).substr(t.begin, t.size); }

    TitleMemo& title_memo(std::uint32_t id) {
        TitleMemo& memo = title_memo_[id];
        if (memo.generation != generation_) memo = {generation_, UNKNOWN, UNKNOWN};
        return memo;
    }

    const normalize::Variant& variant(Position pos) {
        if (!classified_[pos]) {
            variants_[pos] = normalize::classify_variant(library_[pos].filename, library_[pos].title);
            classified_[pos] = 1;
        }
        return variants_[pos];
    }

    const std::vector<LibraryTrack>& library_;
    std::u32string buffer_;
    std::vector<Text> titles_;
    std::vector<Text> artists_;
    std::vector<File> files_;
    std::vector<TitleMemo> title_memo_;
    std::vector<ArtistMemo> artist_memo_;
    std::uint32_t generation_ = 0;
    const Query* query_ = nullptr;
    std::vector<normalize::Variant> variants_;
    std::vector<std::uint8_t> classified_;
};

// ------------------------------------------------------------------ indexes

using FilenameIndex = std::unordered_map<std::string, Positions>;
// Keys are views into the playlist tracks' normalised strings.
using ArtistIndex = std::unordered_map<std::string_view, Positions>;

void file_under(Positions& positions, Position pos) {
    if (positions.empty() || positions.back() != pos) positions.push_back(pos);
}

// The exact-lookup probes of a playlist track, as keys, in the order they are
// tried: "artist - title", the pasted line, the title alone.
std::vector<std::string> exact_probe_keys(const PlaylistTrack& track) {
    std::vector<std::string> keys;
    const std::string_view artist = text_util::strip(track.artist);
    const std::string_view title = text_util::strip(track.title);
    if (!artist.empty() && !title.empty())
        keys.push_back(_norm_for_exact(std::string(artist) + " - " + std::string(title)));
    if (track.source_line) {
        const std::string_view line = text_util::strip(*track.source_line);
        if (!line.empty()) keys.push_back(_norm_for_exact(line));
    }
    if (!title.empty()) keys.push_back(_norm_for_exact(title));
    return keys;
}

// Exact key -> positions holding it, in library order, each once. The keys are
// the ones in `wanted` (every playlist probe): the answers are those of an
// index of all library keys, without storing the many that no track asks for.
// A library file's probes: its file name, "artist - title" from its stripped
// tags when both are set, its stripped title.
FilenameIndex _build_filename_index(const std::vector<LibraryTrack>& library, const FilenameIndex& wanted) {
    FilenameIndex index = wanted;
    if (index.empty()) return index;
    std::string key, joined;
    auto add = [&](std::string_view probe, Position pos) {
        norm_for_exact_into(probe, key);
        if (key.empty()) return;
        if (auto it = index.find(key); it != index.end()) file_under(it->second, pos);
    };
    for (Position pos = 0; pos < library.size(); ++pos) {
        const LibraryTrack& file = library[pos];
        if (!file.filename.empty()) add(file.filename, pos);
        const std::string_view artist = strip(file.artist);
        const std::string_view title = strip(file.title);
        if (!artist.empty() && !title.empty()) {
            joined.assign(artist).append(" - ").append(title);
            add(joined, pos);
        }
        if (!title.empty()) add(title, pos);
    }
    return index;
}

// The positions of the first probe key that hits; empty when none does.
Positions _find_exact_matches(const std::vector<std::string>& probe_keys, const FilenameIndex& index) {
    for (const auto& key : probe_keys) {
        auto it = index.find(key);
        if (it != index.end() && !it->second.empty()) return it->second;
    }
    return {};
}

// First word of the artist (or of the combined text when there is no artist)
// and, when different, first word of the title -> positions, in library order.
// Only the words in `wanted` (the playlist's lookup words, with empty lists)
// are filed: no other entry is ever read.
ArtistIndex _build_artist_index(const std::vector<LibraryTrack>& library, ArtistIndex wanted) {
    ArtistIndex index = std::move(wanted);
    if (index.empty()) return index;
    for (Position pos = 0; pos < library.size(); ++pos) {
        const LibraryTrack& file = library[pos];
        const std::string_view primary =
            first_word(file.norm_artist.empty() ? std::string_view(file.norm_combined) : file.norm_artist);
        if (auto it = index.find(primary); it != index.end()) file_under(it->second, pos);
        const std::string_view title_word = first_word(file.norm_title);
        if (!title_word.empty() && title_word != primary)
            if (auto it = index.find(title_word); it != index.end()) file_under(it->second, pos);
    }
    return index;
}

// The words a playlist track pools by: the first words of its normalised
// artist and title (either may be empty).
std::pair<std::string_view, std::string_view> lookup_words(const Query& query) {
    return {first_word(query.norm_artist), first_word(query.norm_title)};
}

// The positions filed under the first words of the playlist artist and title,
// ascending; nullopt when they are fewer than POOL_FLOOR (score the whole library).
std::optional<Positions> pooled(const Query& query, const ArtistIndex& index) {
    static const Positions none;
    auto lookup = [&](std::string_view word) -> const Positions& {
        if (word.empty()) return none;
        auto it = index.find(word);
        return it == index.end() ? none : it->second;
    };
    const auto [artist_word, title_word] = lookup_words(query);
    const Positions& by_artist = lookup(artist_word);
    const Positions& by_title = title_word == artist_word ? none : lookup(title_word);
    Positions pool;
    pool.reserve(by_artist.size() + by_title.size());
    std::set_union(by_artist.begin(), by_artist.end(), by_title.begin(), by_title.end(), std::back_inserter(pool));
    if (pool.size() < POOL_FLOOR) return std::nullopt;
    return pool;
}

// ------------------------------------------------------------------ ranking

struct Scored {
    Position pos;
    double score;
};

// Highest score first; equal scores put the later-added file first; full ties
// keep the incoming order.
void rank(std::vector<Scored>& scored, const std::vector<LibraryTrack>& library) {
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return _added_at(library[a.pos]) > _added_at(library[b.pos]);
    });
}

// The files among `positions` that score at least `least` (unranked). Only the
// best `keep` of them matter to the caller, so a file sure to score below
// `keep` files already found is not scored in full.
std::vector<Scored> collect(LibraryView& view, const Positions& positions, Gates gates, double least,
                            std::size_t keep) {
    std::vector<Scored> found;
    std::vector<double> best;  // the `keep` highest scores so far, highest first
    best.reserve(keep + 1);
    for (Position pos : positions) {
        const double floor = keep > 0 && best.size() == keep ? std::max(least, best.back()) : least;
        const auto score = view.score(pos, gates, floor);
        if (!score || *score < least) continue;
        found.push_back({pos, *score});
        if (keep > 0 && (best.size() < keep || *score > best.back())) {
            best.insert(std::upper_bound(best.begin(), best.end(), *score, std::greater<>()), *score);
            if (best.size() > keep) best.pop_back();
        }
    }
    return found;
}

Candidate candidate_of(const LibraryTrack& file, double score) {
    Candidate candidate;
    candidate.track = file;
    candidate.score = _round1(score);
    return candidate;
}

bool is_edit(const Candidate& candidate) {
    return normalize::classify_variant(candidate.track.filename, candidate.track.title).edit;
}

}  // namespace

// ------------------------------------------------------------------ public

double _round1(double value) {
    if (!std::isfinite(value)) return value;
    // printf rounds the exact binary value correctly, exact ties to even.
    char text[400];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::strtod(text, nullptr);
}

std::string _norm_for_exact(std::string_view text) {
    std::string key;
    norm_for_exact_into(text, key);
    return key;
}

void to_json(Json& json, const Candidate& candidate) {
    scan::to_json(json, candidate.track);
    json["score"] = candidate.score;
    if (candidate.is_custom_match) json["is_custom_match"] = true;
    if (candidate.is_best_guess) json["is_best_guess"] = true;
    if (candidate.confidence_pct) json["confidence_pct"] = *candidate.confidence_pct;
}

double score_candidate(const PlaylistTrack& track, const LibraryTrack& file) {
    return score_one(track, file, Gates::STRICT);
}

double score_candidate_relaxed(const PlaylistTrack& track, const LibraryTrack& file) {
    return score_one(track, file, Gates::RELAXED);
}

Choice _choose(const std::vector<Candidate>& candidates) {
    if (candidates.empty()) return {{}, std::string(NOTE_NO_MATCH)};
    const Candidate& top = candidates.front();
    const bool top_is_edit = is_edit(top);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const Candidate& other = candidates[i];
        if (other.track.path == top.track.path) continue;
        if (top.score - other.score > EDIT_WINDOW) break;
        if (is_edit(other) != top_is_edit) return {{top, other}, std::string(NOTE_EDIT_AND_ORIGINAL)};
    }
    return {{top}, std::string(NOTE_SINGLE)};
}

std::vector<MatchResult> match_playlist(const std::vector<PlaylistTrack>& tracks,
                                        const std::vector<LibraryTrack>& library, std::size_t top_n) {
    std::vector<MatchResult> results;
    results.reserve(tracks.size());
    LibraryView view(library);
    std::vector<Query> queries;
    queries.reserve(tracks.size());
    ArtistIndex wanted_words;
    for (const auto& track : tracks) {
        queries.push_back(prepare(track));
        const auto [artist_word, title_word] = lookup_words(queries.back());
        for (auto word : {artist_word, title_word})
            if (!word.empty()) wanted_words.try_emplace(word);
    }
    const ArtistIndex artist_index = _build_artist_index(library, std::move(wanted_words));
    std::vector<std::vector<std::string>> probe_keys;
    probe_keys.reserve(tracks.size());
    FilenameIndex wanted;
    for (const auto& track : tracks) {
        probe_keys.push_back(exact_probe_keys(track));
        for (const auto& key : probe_keys.back())
            if (!key.empty()) wanted.try_emplace(key);
    }
    const FilenameIndex filename_index = _build_filename_index(library, wanted);
    // Path -> position (the last one for a repeated path); built on the first
    // remembered pick, as most playlists have none.
    std::optional<std::unordered_map<std::string_view, Position>> path_map;
    Positions whole_library;

    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const PlaylistTrack& track = tracks[t];
        const Query& query = queries[t];
        view.begin(query);

        std::optional<Position> remembered;
        if (auto path = custom_matches::lookup(track.artist, track.title)) {
            if (!path_map) {
                path_map.emplace();
                path_map->reserve(library.size());
                for (Position pos = 0; pos < library.size(); ++pos) (*path_map)[library[pos].path] = pos;
            }
            if (auto it = path_map->find(*path); it != path_map->end()) remembered = it->second;
        }

        Positions exact = _find_exact_matches(probe_keys[t], filename_index);

        std::optional<Positions> pool = pooled(query, artist_index);
        if (!pool && whole_library.size() != library.size()) {
            whole_library.resize(library.size());
            std::iota(whole_library.begin(), whole_library.end(), Position{0});
        }
        const Positions& scored_positions = pool ? *pool : whole_library;

        // However many exact hits and remembered picks go in front, the
        // candidates never reach past the top_n best fuzzy ones.
        std::vector<Scored> ranked = collect(view, scored_positions, Gates::STRICT, MIN_SCORE, top_n);
        rank(ranked, library);

        if (!exact.empty()) {
            std::erase_if(ranked, [&](const Scored& s) {
                return std::find(exact.begin(), exact.end(), s.pos) != exact.end();
            });
            std::stable_sort(exact.begin(), exact.end(), [&](Position a, Position b) {
                return _added_at(library[a]) > _added_at(library[b]);
            });
            std::vector<Scored> front;
            front.reserve(exact.size() + ranked.size());
            for (Position pos : exact) front.push_back({pos, EXACT_SCORE});
            front.insert(front.end(), ranked.begin(), ranked.end());
            ranked = std::move(front);
        }
        if (remembered) {
            std::erase_if(ranked, [&](const Scored& s) { return s.pos == *remembered; });
            ranked.insert(ranked.begin(), Scored{*remembered, EXACT_SCORE});
        }

        MatchResult result;
        result.spotify_track = track;
        const std::size_t kept = std::min(top_n, ranked.size());
        result.candidates.reserve(kept);
        for (std::size_t i = 0; i < kept; ++i)
            result.candidates.push_back(candidate_of(library[ranked[i].pos], ranked[i].score));
        if (remembered) {
            const std::string& path = library[*remembered].path;
            for (auto& candidate : result.candidates)
                if (candidate.track.path == path) {
                    candidate.is_custom_match = true;
                    break;
                }
        }

        Choice choice = _choose(result.candidates);
        result.chosen = std::move(choice.chosen);
        result.note = std::move(choice.note);
        if (result.note != NOTE_NO_MATCH) {
            if (remembered)
                result.note = NOTE_REMEMBERED;
            else if (!exact.empty())
                result.note = NOTE_EXACT;
        }

        if (result.chosen.empty() && !scored_positions.empty()) {
            std::vector<Scored> guesses =
                collect(view, scored_positions, Gates::RELAXED, BEST_GUESS_MIN, BEST_GUESS_TOP_N);
            rank(guesses, library);
            const std::size_t shown = std::min(BEST_GUESS_TOP_N, guesses.size());
            for (std::size_t i = 0; i < shown; ++i) {
                Candidate guess = candidate_of(library[guesses[i].pos], guesses[i].score);
                guess.is_best_guess = true;
                guess.confidence_pct =
                    static_cast<std::int64_t>(std::nearbyint(std::min(guesses[i].score, BEST_GUESS_CONFIDENCE_MAX)));
                result.best_guess.push_back(std::move(guess));
            }
        }
        results.push_back(std::move(result));
    }
    return results;
}

std::string _track_label(const MatchResult& result) {
    return result.spotify_track.artist + " \u2014 " + result.spotify_track.title;
}

}  // namespace velmora::match
