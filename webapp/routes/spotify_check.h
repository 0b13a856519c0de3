// The answer to "do these Spotify app credentials work?", shared by the
// wizard's and the settings page's connection tests. Nothing is saved.
#pragma once

#include "webapp/frame/http.h"

#include <string>

namespace velmora::webapp {

// Answers {"ok": true} when the app signs in and can search; 400 with
// {"ok": false, "error"} when either value is empty ("Missing Client ID or
// Secret") or Spotify refuses or cannot be reached (the client's message).
void answer_spotify_check(Response& res, const std::string& client_id, const std::string& client_secret);

}  // namespace velmora::webapp
