#include "core/lists/serato_rows.h"

#include "core/library/scan.h"

namespace velmora::serato_rows {

namespace {

Json value_or(const Json& brief, const char* key, Json fallback) {
    auto it = brief.find(key);
    return it == brief.end() || it->is_null() ? std::move(fallback) : *it;
}

std::string text_of(const Json& brief, const char* key) {
    auto it = brief.find(key);
    return it != brief.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Lookup current_lookup() {
    Lookup lookup{track_meta::current_context(), {}};
    lookup.index = track_brief::portable_id_index(scan::cached_library(), lookup.context);
    return lookup;
}

Json brief_of(std::string_view portable_id, const Lookup& lookup) {
    return track_brief::portable_id_to_brief(portable_id, lookup.index, lookup.context);
}

Json _synthetic_result_from_brief(const Json& brief) {
    Json candidate = Json::object();
    candidate["path"] = text_of(brief, "path");
    candidate["artist"] = text_of(brief, "artist");
    candidate["title"] = text_of(brief, "title");
    candidate["bpm"] = value_or(brief, "bpm", "");
    candidate["key"] = value_or(brief, "key", "");
    candidate["comments"] = value_or(brief, "comments", "");
    candidate["filename"] = value_or(brief, "filename", "");
    candidate["duration"] = value_or(brief, "duration", 0.0);
    candidate["variant"] = value_or(brief, "variant", Json::object());
    // What the mix and the list's views read, as the library showed it.
    for (const char* key : {"energy", "grouping", "crate_count", "crate_names", "color"})
        if (auto it = brief.find(key); it != brief.end()) candidate[key] = *it;
    candidate["auto_picked"] = true;
    candidate["score"] = 100.0;

    Json row = Json::object();
    row["spotify"] = {{"artist", candidate["artist"]}, {"title", candidate["title"]}};
    row["candidates"] = Json::array({std::move(candidate)});
    row["note"] = std::string(NOTE_FROM_SERATO);
    return row;
}

Rows rows_for(const std::vector<std::string>& portable_ids, const Lookup& lookup, std::size_t first_idx,
              std::size_t first_position) {
    Rows rows;
    std::size_t position = first_position;
    for (const auto& portable_id : portable_ids) {
        const Json brief = brief_of(portable_id, lookup);
        std::string chosen = text_of(brief, "path");
        const bool missing = chosen.empty();
        if (missing) chosen = text_of(brief, "portable_id");
        rows.selections.push_back(
            {{"idx", first_idx + rows.results.size()}, {"paths", Json::array({std::move(chosen)})}});
        rows.results.push_back(_synthetic_result_from_brief(brief));
        if (!missing) rows.chosen_positions.push_back(position++);
    }
    return rows;
}

}  // namespace velmora::serato_rows
