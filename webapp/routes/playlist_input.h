// What the scrape and match endpoints share about a pasted input: its first
// line and the refusal of services that are not open yet.
#pragma once

#include "webapp/frame/http.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::webapp {

// The most a pasted input may hold: matching grows with every line, and a
// DJ's longest set is far shorter.
inline constexpr std::size_t MAX_INPUT_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_INPUT_LINES = 2000;

// Throws HttpError 400 "input_too_large" when `input` holds more than
// MAX_INPUT_BYTES or more than MAX_INPUT_LINES lines that are not blank.
void check_input_size(std::string_view input);

// The first line of the (stripped) input, stripped.
std::string first_input_line(std::string_view input);

// Answers 400 "service_disabled_beta" and returns true when `service` is
// Apple Music or Deezer, whose links are refused in this release.
bool refuse_beta_service(Response& res, const std::optional<std::string>& service);

}  // namespace velmora::webapp
