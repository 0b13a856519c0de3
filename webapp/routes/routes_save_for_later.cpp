// The DJ's save-for-later list.
#include "core/annotations/save_for_later.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

namespace velmora::webapp {

namespace {

std::string path_of(const Json& body) {
    return body.contains("path") && body["path"].is_string() ? body["path"].get<std::string>() : "";
}

std::string note_of(const Json& body) {
    return body.contains("note") && body["note"].is_string() ? body["note"].get<std::string>() : "";
}

// GET /api/save-for-later
void list_saved(const Request&, Response& res) { json_answer(res, {{"items", save_for_later::list_items()}}); }

// POST /api/save-for-later — strict body: a track object with "path" and an optional "note".
void save_track(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    if (path_of(body).empty()) return json_error(res, 400, "path required");
    const std::string note = note_of(body);
    body.erase("note");  // the note is not a track detail
    json_ok(res, {{"entry", save_for_later::add(body, note)}});
}

// POST /api/save-for-later/note — strict body.
void set_saved_note(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    auto entry = save_for_later::set_note(path_of(body), note_of(body));
    if (!entry) return json_error(res, 404, "not saved");
    json_ok(res, {{"entry", *entry}});
}

// DELETE /api/save-for-later — strict body.
void unsave_track(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    if (!save_for_later::remove(path_of(body))) return json_error(res, 404, "not saved");
    json_ok(res);
}

}  // namespace

void register_save_for_later_routes(Router& router) {
    router.get("/api/save-for-later", list_saved);
    router.post("/api/save-for-later", save_track);
    router.post("/api/save-for-later/note", set_saved_note);
    router.del("/api/save-for-later", unsave_track);
}

}  // namespace velmora::webapp
