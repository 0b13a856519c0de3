#include "webapp/routes/playlist_input.h"

#include "core/text/utf8_text.h"

namespace velmora::webapp {

void check_input_size(std::string_view input) {
    if (input.size() > MAX_INPUT_BYTES)
        throw HttpError(400, "That paste is too large: paste at most 1 MB at a time.", "input_too_large");
    std::size_t lines = 0;
    for (const auto& line : utf8_text::split_lines(input))
        if (!utf8_text::strip(line).empty() && ++lines > MAX_INPUT_LINES)
            throw HttpError(400, "That list is too long: paste at most 2,000 lines at a time.", "input_too_large");
}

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
