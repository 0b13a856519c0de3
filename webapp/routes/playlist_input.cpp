#include "webapp/routes/playlist_input.h"

#include "core/text/utf8_text.h"

namespace velmora::webapp {

std::string first_input_line(std::string_view input) {
    const auto lines = utf8_text::split_lines(utf8_text::strip(input));
    return lines.empty() ? std::string() : std::string(utf8_text::strip(lines.front()));
}

bool refuse_beta_service(Response& res, const std::optional<std::string>& service) {
    if (service != "apple_music" && service != "deezer") return false;
    const char* name = *service == "apple_music" ? "Apple Music" : "Deezer";
    json_error(res, 400,
               std::string(name) +
                   " support is coming after the beta — paste a Spotify playlist URL or a flat track list for now.",
               "service_disabled_beta");
    return true;
}

}  // namespace velmora::webapp
