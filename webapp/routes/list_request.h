// What the saved-list and mix endpoints share about a request naming a list:
// the id from the path and the 404 for a list that does not exist.
#pragma once

#include "webapp/frame/http.h"

#include <optional>
#include <string>

namespace velmora::webapp {

// The list id as the path gives it (the first capture of the route).
std::string list_id(const Request& req);

// The document, or a 404 {"error": "not found"} when there is none.
Json require_list(std::optional<Json> document);

// The chosen tracks must not be empty: 400 "No tracks selected on this list".
void require_tracks(bool any);

}  // namespace velmora::webapp
