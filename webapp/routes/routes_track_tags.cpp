// The DJ's own tags on single files.
#include "core/annotations/track_tags.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

namespace velmora::webapp {

namespace {

// GET /api/track-tags/vocab
void tag_vocab(const Request&, Response& res) { json_answer(res, {{"vocab", track_tags::vocab()}}); }

// POST /api/track-tags — strict body; an empty "tags" removes the file's tags.
void set_track_tags(const Request& req, Response& res) {
    Json body = strict_json_body(req);
    const std::string path = text_field(body, "path");
    if (path.empty()) return json_error(res, 400, "path required");
    std::vector<std::string> tags;
    if (auto given = body.find("tags"); given != body.end() && !given->is_null()) {
        if (!given->is_array()) return json_error(res, 400, "tags must be a list of strings");
        for (const auto& tag : *given) {
            if (!tag.is_string()) return json_error(res, 400, "tags must be a list of strings");
            tags.push_back(tag.get<std::string>());
        }
    }
    auto stored = track_tags::set_tags(path, tags,
                                       {text_field(body, "artist"), text_field(body, "title"), text_field(body, "filename")});
    json_ok(res, {{"path", path}, {"tags", stored}, {"vocab", track_tags::vocab()}});
}

// GET /api/track-tags/tagged
void tagged_files(const Request&, Response& res) { json_answer(res, {{"items", track_tags::all_tagged()}}); }

}  // namespace

void register_track_tag_routes(Router& router) {
    router.get("/api/track-tags/vocab", tag_vocab);
    router.post("/api/track-tags", set_track_tags);
    router.get("/api/track-tags/tagged", tagged_files);
}

}  // namespace velmora::webapp
