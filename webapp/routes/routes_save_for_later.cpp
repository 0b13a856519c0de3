// The DJ's save-for-later list.
#include "core/annotations/save_for_later.h"
#include "core/platform/json_store.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

namespace velmora::webapp {

namespace {

// GET /api/save-for-later
void list_saved(const Request&, Response& res) { json_answer(res, {{"items", save_for_later::list_items()}}); }

// POST /api/save-for-later — strict body: a track object with "path" and an optional "note".
void save_track(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    if (text_field(body, "path").empty()) return json_error(res, 400, "path required");
    if (text_field(body, "path").size() > json_store::MAX_TEXT_BYTES) return json_error(res, 400, "path too long");
    const std::string note = text_field(body, "note");
    body.erase("note");  // the note is not a track detail
    json_ok(res, {{"entry", save_for_later::add(body, note)}});
}

// POST /api/save-for-later/note — strict body.
void set_saved_note(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    auto entry = save_for_later::set_note(text_field(body, "path"), text_field(body, "note"));
    if (!entry) return json_error(res, 404, "not saved");
    json_ok(res, {{"entry", *entry}});
}

// DELETE /api/save-for-later — strict body.
void unsave_track(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    if (!save_for_later::remove(text_field(body, "path"))) return json_error(res, 404, "not saved");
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
