// The stages of match_playlist, shared by the matcher's own source files
// (match.cpp, match_index.cpp, match_score.cpp, match_view.cpp) and by
// nothing else.
//
// A call of match_playlist builds, once for the whole playlist, an exact index
// (build_exact_index), a pool index (build_pool_index) and a LibraryView; then
// for every playlist track it takes the remembered pick, the exact hits, the
// fuzzy ranking of the track's pool, puts the hits in front, keeps the top
// candidates, chooses (_choose) and, when nothing was chosen, ranks the best
// guesses.
#pragma once

#include "core/matching/match.h"
#include "core/text/fuzz.h"
#include "core/text/normalize.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::match {

// A file's index in the library list a call was given.
using Position = std::uint32_t;
using Positions = std::vector<Position>;

// A file and its unrounded score.
struct Scored {
    Position pos;
    double score;
};

inline std::int64_t _added_at(const LibraryTrack& file) { return file.added_at; }

// ------------------------------------------------------------------ queries

// A playlist track prepared once for scoring against many files.
struct Query {
    std::string norm_artist;
    std::string norm_title;
    std::u32string artist;  // norm_artist decoded
    std::u32string title;   // norm_title decoded
    std::optional<std::int64_t> duration_ms;
    bool wants_remix = false;
};

// Normalises and decodes the track's artist and title; reads its duration and
// whether its title or album ask for a remix.
Query prepare(const PlaylistTrack& track);

// ------------------------------------------------------------- exact index

// Exact key -> library positions holding it, in library order, each once.
using FilenameIndex = std::unordered_map<std::string, Positions>;

// The exact lookup of one playlist: every track's probe keys, in the order
// they are tried, and the index of the keys any track asks for.
struct ExactIndex {
    std::vector<std::vector<std::string>> probe_keys;  // one list per playlist track
    FilenameIndex by_key;
};

// Builds the exact lookup of `tracks` over `library` in one pass over the
// library.
ExactIndex build_exact_index(const std::vector<PlaylistTrack>& tracks, const std::vector<LibraryTrack>& library);

// The exact hits of playlist track `t` (the positions of its first probe key
// that hits, none when no key does), in the order they go in front of the
// candidates: files whose artist agrees with the track's first (best
// agreement first), then untagged files, then files of other artists; within
// each, newest added first, equal times in library order. A track without an
// artist keeps the plain newest-first order.
Positions exact_hits(const ExactIndex& index, std::size_t t, const PlaylistTrack& track,
                     const std::vector<LibraryTrack>& library);


// --------------------------------------------------------------- pool index

// Word -> library positions filed under it, ascending. Keys are views into
// the queries' normalised strings.
using ArtistIndex = std::unordered_map<std::string_view, Positions>;

// What a playlist track is scored against: the files filed under the first
// words of its artist and title, or the whole library.
struct PoolIndex {
    ArtistIndex by_word;
    Positions whole_library;  // 0, 1, ..., library size - 1
};

// Builds the pool index of `queries` over `library`; the queries must outlive
// it.
PoolIndex build_pool_index(const std::vector<Query>& queries, const std::vector<LibraryTrack>& library);

// The positions a playlist track is scored against, ascending: those filed
// under the first words of its normalised artist and title (gathered in
// `storage`, whose contents it replaces), or the index's whole library when
// they are fewer than POOL_FLOOR.
const Positions& pool_of(const Query& query, const PoolIndex& index, Positions& storage);

// ------------------------------------------------------------------ scoring

enum class Gates { STRICT, RELAXED };

// The library as one match_playlist call scores it. Every distinct normalised
// title and artist is decoded once, back to back in one buffer; each file
// points at its title and artist and keeps its duration and crate count
// beside them, so that a scan of a pool touches little memory. While one
// playlist track is scored (between calls of `begin`), the ratios of each
// distinct title and artist are remembered: the versions of a song share a
// title and an artist's files share the artist. Variants are classified on
// first use. Not for use by more than one thread at a time.
class LibraryView {
public:
    // `library` must outlive the view.
    explicit LibraryView(const std::vector<LibraryTrack>& library);

    const std::vector<LibraryTrack>& library() const { return library_; }

    // Starts scoring for another playlist track: forgets the remembered
    // ratios. `query` must outlive its scoring.
    void begin(const Query& query) {
        query_ = &query;
        ++generation_;
    }

    // The score of file `pos` for the track given to `begin`; nullopt when a
    // gate rejects it or it surely scores below `floor`.
    std::optional<double> score(Position pos, Gates gates, double floor);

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

    // The component ratios of one file, each computed on first request and
    // remembered for the other files sharing its title or artist. Defined here
    // so that the scoring loop inlines them.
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

// The files among `positions` that score at least `least` under `gates` for
// the track given to view.begin, ranked: highest score first, equal scores
// with the later-added file first, full ties in the order of `positions`.
// Only the best `keep` matter to the caller: a file sure to score below `keep`
// files already found is not scored in full, so beyond the first `keep` the
// list may lack files and its tail is only a lower part of the ranking.
std::vector<Scored> fuzzy_ranking(LibraryView& view, const Positions& positions, Gates gates, double least,
                                  std::size_t keep);

}  // namespace velmora::match
