// The automatic choice among a playlist track's candidates: the files that go
// into the crate and playlist files.
#include "core/matching/match.h"

#include "core/text/normalize.h"

namespace velmora::match {

namespace {

bool is_edit(const Candidate& candidate) {
    return normalize::classify_variant(candidate.track.filename, candidate.track.title).edit;
}

// The candidate that joins the top one, if any: walking the others in rank
// order (skipping copies of the top's path), the first whose edit status
// differs from the top's, unless a candidate more than EDIT_WINDOW points
// below the top comes first. The DJ thus gets a DJ edit and its original when
// both score close; never two plain versions or two edits.
const Candidate* second_choice(const std::vector<Candidate>& candidates) {
    const Candidate& top = candidates.front();
    const bool top_is_edit = is_edit(top);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const Candidate& other = candidates[i];
        if (other.track.path == top.track.path) continue;
        if (top.score - other.score > EDIT_WINDOW) break;
        if (is_edit(other) != top_is_edit) return &other;
    }
    return nullptr;
}

}  // namespace

Choice _choose(const std::vector<Candidate>& candidates) {
    if (candidates.empty()) return {{}, std::string(NOTE_NO_MATCH)};
    const Candidate& top = candidates.front();
    if (const Candidate* second = second_choice(candidates))
        return {{top, *second}, std::string(NOTE_EDIT_AND_ORIGINAL)};
    return {{top}, std::string(NOTE_SINGLE)};
}

}  // namespace velmora::match
