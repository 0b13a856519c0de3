// Remembered picks: list, save and forget the file chosen for a song.
#include "core/matching/custom_matches.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

namespace velmora::webapp {

namespace {

// GET /api/custom-matches
void list_custom_matches(const Request&, Response& res) {
    json_answer(res, {{"matches", custom_matches::load()}});
}

// POST /api/custom-matches — strict body.
void save_custom_match(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    auto artist = trimmed(body, "artist"), title = trimmed(body, "title"), path = trimmed(body, "path");
    if ((artist.empty() && title.empty()) || path.empty())
        return json_error(res, 400, "artist/title + path required");
    for (const auto* field : {&artist, &title, &path})
        if (field->size() > custom_matches::MAX_FIELD_BYTES)
            return json_error(res, 400, "artist, title and path may each hold at most 4 KB", "too_long");
    custom_matches::save(artist, title, path);
    json_ok(res);
}

// DELETE /api/custom-matches — strict body.
void delete_custom_match(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    auto artist = trimmed(body, "artist"), title = trimmed(body, "title");
    if (artist.empty() && title.empty()) return json_error(res, 400, "artist/title required");
    json_ok(res, {{"removed", custom_matches::remove(artist, title)}});
}

}  // namespace

void register_custom_match_routes(Router& router) {
    router.get("/api/custom-matches", list_custom_matches);
    router.post("/api/custom-matches", save_custom_match);
    router.del("/api/custom-matches", delete_custom_match);
}

}  // namespace velmora::webapp
