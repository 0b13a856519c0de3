// The library browser's search: filters, relevance ranking or a sorted
// listing, answered as track briefs.
#include "core/annotations/track_tags.h"
#include "core/library/scan.h"
#include "core/library/search.h"
#include "core/library/search_index.h"
#include "core/library/search_query.h"
#include "core/library/track_brief.h"
#include "core/platform/wall_clock.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

namespace velmora::webapp {

namespace {

// The first value of each query parameter.
search_query::Params params_of(const Request& req) {
    search_query::Params params;
    for (const auto& [name, value] : req.params) params.emplace(name, value);
    return params;
}

// GET /api/library/search — malformed parameters fall back, never fail; an
// unreadable library cache is the 500 of the error table.
void library_search(const Request& req, Response& res) {
    const auto request = search_query::parse_request(params_of(req));
    const auto library = scan::cached_library();
    if (!library) return json_answer(res, {{"tracks", Json::array()}, {"total", 0}, {"matched", 0}});
    const auto index = search_index::index_for(library);
    const auto context = track_meta::current_context();
    const search::Result result = search::run(*index, request, context, wall_clock::now_seconds());

    Json tracks = Json::array();
    if (!result.hits.empty()) {
        const track_brief::Annotations annotations = track_tags::user_meta();
        for (const auto& hit : result.hits) {
            const scan::LibraryTrack& track = index->track(hit.track);
            Json brief = track_brief::_track_brief(track, context, &annotations);
            if (result.relevance) brief["score"] = hit.score;
            // The browser shows the cover through /api/cover, which needs the
            // cover file's path; tracks without one carry no key.
            if (!track.cover_path.empty()) brief["cover_path"] = track.cover_path;
            tracks.push_back(std::move(brief));
        }
    }
    Json body = Json::object();
    body["tracks"] = std::move(tracks);
    body["total"] = result.total;
    body["matched"] = result.hits.size();
    if (!result.relevance) body["filtered_total"] = result.filtered_total;
    json_answer(res, body);
}

}  // namespace

void register_search_routes(Router& router) { router.get("/api/library/search", library_search); }

}  // namespace velmora::webapp
