// What the scrape and match endpoints share about a pasted input: its first
// line and the refusal of services that are not open yet.
#pragma once

#include "webapp/frame/http.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::webapp {

// The first line of the (stripped) input, stripped.
std::string first_input_line(std::string_view input);

// Answers 400 "service_disabled_beta" and returns true when `service` is
// Apple Music or Deezer, whose links are refused in this release.
bool refuse_beta_service(Response& res, const std::optional<std::string>& service);

}  // namespace velmora::webapp
