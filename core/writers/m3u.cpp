#include "core/writers/m3u.h"

#include "core/platform/fs_util.h"
#include "core/config/user_config.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace velmora::m3u {

namespace {

constexpr std::string_view NESTING_SEPARATOR = "%%";
constexpr std::string_view ARROW = " \u2192 ";

// The characters a playlist file name keeps (the complement of [^A-Za-z0-9 _\-\(\)\&\.\']).
bool is_safe_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == '-' || c == '(' || c == ')' || c == '&' || c == '.' || c == '\'';
}

// A tag holding a line break would otherwise start a playlist line of its own.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Whole seconds, the fraction dropped (towards zero); 0 for a non-finite duration.
long long whole_seconds(double duration) {
    if (!std::isfinite(duration)) return 0;
    constexpr double LIMIT = 9.0e15;
    return static_cast<long long>(std::clamp(duration, -LIMIT, LIMIT));
}

}  // namespace

void to_json(Json& json, const M3uReport& report) {
    json = Json::object();
    json["total"] = report.total;
    json["matched"] = report.matched;
    json["missing"] = report.missing;
    json["ambiguous"] = report.ambiguous;
    json["output"] = report.output;
}

std::string safe_filename(std::string_view name) {
    std::string unnested;
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i, NESTING_SEPARATOR.size()) == NESTING_SEPARATOR) {
            unnested += " - ";
            i += NESTING_SEPARATOR.size();
        } else {
            unnested.push_back(name[i++]);
        }
    }
    std::string kept;
    for (char c : unnested)
        if (is_safe_name_char(static_cast<unsigned char>(c))) kept.push_back(c);
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return "playlist";
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

namespace {

// What _to_serato_path needs, read once per playlist: each configuration
// answer re-reads the file.
struct DriveMap {
    std::string serato;
    std::vector<std::string> drives;
};

DriveMap drive_map() { return {user_config::serato_drive_path(), user_config::configured_drives()}; }

std::string serato_path(std::string_view path, const DriveMap& map) {
    if (map.serato.empty()) return std::string(path);
    for (const auto& drive : map.drives) {
        const std::string prefix = drive + "/";
        if (path.substr(0, prefix.size()) == prefix) return map.serato + "/" + std::string(path.substr(prefix.size()));
    }
    return std::string(path);
}

}  // namespace

std::string _to_serato_path(std::string_view path) { return serato_path(path, drive_map()); }

M3uWritten write_m3u(std::string_view name, const std::vector<match::MatchResult>& results,
                     const M3uOptions& options) {
    const fs::path drive = user_config::active_drive();
    const fs::path folder = options.output_dir ? *options.output_dir : drive / "Playlists";
    fs::create_directories(folder);
    const fs::path target = folder / (safe_filename(name) + ".m3u");

    const DriveMap drives = drive_map();
    M3uReport report;
    report.total = static_cast<std::int64_t>(results.size());
    std::string text = "#EXTM3U\n";
    for (const auto& result : results) {
        if (result.chosen.empty()) {
            report.missing.push_back(match::track_label(result));
            continue;
        }
        ++report.matched;
        if (result.note == match::NOTE_EDIT_AND_ORIGINAL)
            report.ambiguous.push_back(match::track_label(result) + std::string(ARROW) + std::to_string(result.chosen.size()) +
                                       " versions");
        for (const auto& candidate : result.chosen) {
            const auto& file = candidate.track;
            if (options.include_extinf) {
                const std::string& artist = file.artist.empty() ? result.spotify_track.artist : file.artist;
                const std::string& title = file.title.empty() ? result.spotify_track.title : file.title;
                text += "#EXTINF:" + std::to_string(whole_seconds(file.duration)) + "," + one_line(artist) + " - " +
                        one_line(title) + "\n";
            }
            text += serato_path(file.path, drives) + "\n";
        }
    }
    report.output = target.string();
    fs_util::atomic_write(target, text);
    return {target, std::move(report)};
}

}  // namespace velmora::m3u
