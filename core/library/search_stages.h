// Private to the search: its stages, each in a file of its own (filters,
// relevance, listing), joined by run() in search.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/library/search.h"

namespace velmora::search {

// The tracks that passed every active filter, in library order.
class Survivors {
public:
    // Every track of a library of `size` tracks.
    static Survivors all(std::size_t size);
    // The tracks marked in `keep` (one byte per track).
    static Survivors marked(std::vector<std::uint8_t> keep);

    bool contains(std::size_t track) const { return keep_.empty() ? track < size_ : keep_[track] != 0; }
    std::size_t count() const { return count_; }
    // Their positions, in library order.
    std::vector<std::size_t> list() const;

private:
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint8_t> keep_;  // empty: every track
};

// Tests the filters in the library browser's order, cheap tests first.
Survivors filter_tracks(const search_index::SearchIndex& index, const search_query::Request& request,
                        const track_meta::Context& context, double now);

// Relevance mode: the ranked tracks down to the cut-off, scores scaled.
Result relevance(const search_index::SearchIndex& index, const search_query::Request& request,
                 const Survivors& survivors, const Terms& terms, double now);

// List mode: the survivors (narrowed by the fuzzy pre-filter when there is
// free text) in the request's order.
Result listing(const search_index::SearchIndex& index, const search_query::Request& request,
               const Survivors& survivors);

}  // namespace velmora::search
