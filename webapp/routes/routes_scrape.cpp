// Scrape: a preview of a pasted playlist link or track list, before anything
// is matched. Never opens a browser for a Spotify login; private playlists are
// left to the match endpoint.
#include "core/sources/parse_list.h"
#include "core/sources/spotify.h"
#include "core/text/text_util.h"
#include "core/library/track_meta.h"
#include "core/text/utf8_text.h"
#include "webapp/frame/errors.h"
#include "webapp/routes/playlist_input.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace velmora::webapp {

namespace {

constexpr std::size_t TOP_COUNT = 20;
constexpr std::int64_t YEAR_MIN = 1900;
constexpr std::int64_t YEAR_MAX = 2100;

using parse_list::Playlist;
using parse_list::PlaylistTrack;

// [{"name", "count"}] of the most frequent values (trimmed, empty ones
// skipped, compared exactly): count descending, ties in order of first
// appearance, at most 20.
Json top_counts(const std::vector<std::string_view>& values) {
    std::vector<std::pair<std::string, std::int64_t>> counts;  // in order of first appearance
    std::unordered_map<std::string, std::size_t> position;
    for (std::string_view value : values) {
        const std::string name(utf8_text::strip(value));
        if (name.empty()) continue;
        auto [it, inserted] = position.try_emplace(name, counts.size());
        if (inserted) counts.emplace_back(name, 0);
        ++counts[it->second].second;
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    Json top = Json::array();
    for (std::size_t i = 0; i < counts.size() && i < TOP_COUNT; ++i)
        top.push_back({{"name", counts[i].first}, {"count", counts[i].second}});
    return top;
}

Json top_artists(const std::vector<PlaylistTrack>& tracks) {
    std::vector<std::string_view> artists;
    for (const auto& track : tracks) artists.push_back(track.artist);
    return top_counts(artists);
}

Json top_genres(const std::vector<PlaylistTrack>& tracks) {
    std::vector<std::string_view> genres;
    for (const auto& track : tracks)
        if (const auto& listed = track.detail().genres)
            for (const auto& genre : *listed) genres.push_back(genre);
    return top_counts(genres);
}

// The track's year as the DJ's field mapping reads it (the album title may
// hold it), when it is a whole number from 1900 to 2100.
std::optional<std::int64_t> mapped_year(const PlaylistTrack& track, const track_meta::FieldMapping& mapping) {
    scan::LibraryTrack fields;
    if (const auto& year = track.detail().year) {
        if (const auto* number = std::get_if<std::int64_t>(&*year)) fields.year = std::to_string(*number);
        else if (const auto* text = std::get_if<std::string>(&*year)) fields.year = *text;
    }
    fields.album = track.detail().album.value_or("");
    const auto year = text_util::decimal_number(text_util::strip(track_meta::_extract_year(fields, mapping)));
    if (!year || *year < YEAR_MIN || *year > YEAR_MAX) return std::nullopt;
    return year;
}

Json link_preview(const Playlist& playlist) {
    const auto mapping = track_meta::_resolved_mapping();
    std::int64_t duration_ms = 0;
    std::map<std::int64_t, std::int64_t> decades;  // ascending
    std::optional<std::int64_t> year_min, year_max;
    Json tracks = Json::array();
    for (const auto& track : playlist.tracks) {
        tracks.push_back(parse_list::to_json(track));
        duration_ms += track.detail().duration_ms.value_or(0);
        if (auto year = mapped_year(track, mapping)) {
            ++decades[*year / 10 * 10];
            year_min = std::min(year_min.value_or(*year), *year);
            year_max = std::max(year_max.value_or(*year), *year);
        }
    }
    Json decade_counts = Json::array();
    for (const auto& [decade, count] : decades) decade_counts.push_back({{"decade", decade}, {"count", count}});

    Json preview = Json::object();
    preview["id"] = playlist.id;
    preview["name"] = playlist.name;
    preview["description"] = playlist.description;
    preview["owner"] = playlist.owner;
    preview["image_url"] = playlist.image_url;
    preview["followers"] = playlist.followers;
    preview["tracks"] = std::move(tracks);
    preview["track_count"] = playlist.tracks.size();
    preview["duration_ms"] = duration_ms;
    preview["top_artists"] = top_artists(playlist.tracks);
    preview["top_genres"] = top_genres(playlist.tracks);
    preview["decades"] = std::move(decade_counts);
    preview["year_min"] = year_min ? Json(*year_min) : Json(nullptr);
    preview["year_max"] = year_max ? Json(*year_max) : Json(nullptr);
    return preview;
}

Json list_preview(const std::vector<PlaylistTrack>& records) {
    Json tracks = Json::array();
    for (const auto& record : records) tracks.push_back(parse_list::to_json(record));
    Json preview = Json::object();
    preview["name"] = "";
    preview["tracks"] = std::move(tracks);
    preview["track_count"] = records.size();
    preview["duration_ms"] = 0;
    preview["top_artists"] = top_artists(records);
    return preview;
}

// A fetch that fails other than by a Spotify API error (no credentials, no
// network, a link without a playlist id).
const errors::Rule SPOTIFY_FETCH_FAILED = errors::otherwise([](const std::exception& failure) {
    return errors::error_answer(500, std::string("Spotify fetch failed: ") + failure.what());
});

// POST /api/scrape — strict body: "input", optional "parse_format".
void scrape(const Request& req, Response& res) {
    const Json body = strict_json_body(req);
    const auto input = body.find("input");
    const std::string raw(input != body.end() && input->is_string()
                              ? utf8_text::strip(input->get_ref<const std::string&>())
                              : std::string_view());
    if (raw.empty()) return json_error(res, 400, "Paste a playlist URL or a track list.");

    const std::string first = first_input_line(raw);
    const auto service = parse_list::detect_service(first);
    if (refuse_beta_service(res, service)) return;
    if (service == "spotify") {
        // Only the first line counts; a preview never asks for the DJ's login.
        const auto playlist = errors::within(
            {SPOTIFY_FETCH_FAILED}, [&] { return spotify::fetch_playlist(first, /*allow_user_auth=*/false); });
        return json_answer(res, {{"source", "spotify"}, {"playlist", link_preview(playlist)}});
    }

    // The whole text, first line included: no title line is taken off here.
    const auto records = parse_list::parse_track_list(raw, trimmed(body, "parse_format"));
    json_answer(res, {{"source", "list"}, {"playlist", list_preview(records)}});
}

}  // namespace

void register_scrape_routes(Router& router) { router.post("/api/scrape", scrape); }

}  // namespace velmora::webapp
