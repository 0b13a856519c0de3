// The field mapping (which field a track's year and genre are read from):
// reading and storing it, dismissing suggestions, and the suggestions and
// previews that help the DJ choose.
#include "core/config/user_config.h"
#include "core/library/field_mapping.h"
#include "core/library/scan.h"
#include "core/library/track_meta.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

#include <optional>

namespace velmora::webapp {

namespace {

using field_mapping::Canonical;
using track_meta::FieldSource;

std::optional<Canonical> canonical_of(std::string_view name) {
    for (Canonical field : field_mapping::CANONICAL_FIELDS)
        if (field_mapping::canonical_name(field) == name) return field;
    return std::nullopt;
}

std::optional<FieldSource> source_of(std::string_view name) {
    for (FieldSource source : track_meta::FIELD_SOURCES)
        if (track_meta::source_name(source) == name) return source;
    return std::nullopt;
}

Json valid_sources() {
    Json sources = Json::array();
    for (FieldSource source : track_meta::FIELD_SOURCES) sources.push_back(track_meta::source_name(source));
    return sources;
}

Json candidate_json(const field_mapping::Candidate& c) {
    return {{"source", track_meta::source_name(c.source)}, {"valid_pct", c.valid_pct}, {"samples", c.samples}};
}

Json suggestion_json(const field_mapping::Suggestion& s) {
    Json alternatives = Json::array();
    for (const auto& alternative : s.alternatives) alternatives.push_back(candidate_json(alternative));
    Json record = Json::object();
    record["field"] = field_mapping::canonical_name(s.field);
    record["canonical_empty_pct"] = s.canonical_empty_pct;
    record["suggested_source"] = track_meta::source_name(s.suggested.source);
    record["suggested_confidence_pct"] = s.suggested.valid_pct;
    record["samples"] = s.suggested.samples;
    record["alternatives"] = std::move(alternatives);
    return record;
}

// GET /api/field-mapping
void get_mapping(const Request&, Response& res) {
    Json dismissed = Json::array();
    for (const auto& key : user_config::field_mapping_dismissed_suggestions()) dismissed.push_back(key);
    json_answer(res, {{"mapping", user_config::field_mapping()},
                      {"dismissed", std::move(dismissed)},
                      {"valid_sources", valid_sources()}});
}

// POST /api/field-mapping — lenient body: anything unreadable stores the default mapping.
void save_mapping(const Request& req, Response& res) {
    const Json body = lenient_json_body(req);
    auto it = body.find("mapping");
    const Json mapping = it == body.end() ? Json::object() : *it;
    json_ok(res, {{"mapping", user_config::save_field_mapping(mapping)}});
}

// POST /api/field-mapping/dismiss — lenient body; a field or source that is
// missing, not a string or unknown is refused.
void dismiss(const Request& req, Response& res) {
    const Json body = lenient_json_body(req);
    const auto field = canonical_of(trimmed(body, "field"));
    const auto source = source_of(trimmed(body, "source"));
    if (!field || !source) return json_error(res, 400, "invalid field or source");
    user_config::dismiss_field_mapping_suggestion(field_mapping::dismissal_key(*field, *source));
    json_ok(res);
}

// GET /api/field-mapping/suggestions — an unreadable cache is the error table's 500.
void suggestions(const Request&, Response& res) {
    Json found = Json::array();
    const auto library = scan::cached_library();
    if (!library || library->tracks.empty()) return json_answer(res, {{"suggestions", found}, {"scanned", 0}});
    for (const auto& s : field_mapping::suggestions(*library, track_meta::resolved_mapping(),
                                                    user_config::field_mapping_dismissed_suggestions()))
        found.push_back(suggestion_json(s));
    json_answer(res, {{"suggestions", std::move(found)}, {"scanned", library->tracks.size()}});
}

// GET /api/field-mapping/previews
void previews(const Request&, Response& res) {
    const auto library = scan::cached_library();
    if (!library || library->tracks.empty()) return json_answer(res, {{"previews", Json::object()}, {"scanned", 0}});
    Json all = Json::object();
    for (Canonical field : field_mapping::CANONICAL_FIELDS) {
        Json by_source = Json::object();
        for (const auto& [source, values] : field_mapping::previews(*library, field))
            by_source[std::string(track_meta::source_name(source))] = values;
        all[std::string(field_mapping::canonical_name(field))] = std::move(by_source);
    }
    json_answer(res, {{"previews", std::move(all)}, {"scanned", library->tracks.size()}});
}

}  // namespace

void register_field_mapping_routes(Router& router) {
    router.get("/api/field-mapping", get_mapping);
    router.post("/api/field-mapping", save_mapping);
    router.post("/api/field-mapping/dismiss", dismiss);
    router.get("/api/field-mapping/suggestions", suggestions);
    router.get("/api/field-mapping/previews", previews);
}

}  // namespace velmora::webapp
