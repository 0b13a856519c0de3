#include "webapp/routes/spotify_check.h"

#include "core/sources/spotify_api.h"

#include <exception>

namespace velmora::webapp {

void answer_spotify_check(Response& res, const std::string& client_id, const std::string& client_secret) {
    if (client_id.empty() || client_secret.empty())
        return json_answer(res, {{"ok", false}, {"error", "Missing Client ID or Secret"}}, 400);
    try {
        spotify_api::check_credentials({client_id, client_secret}, spotify_api::CHECK_TIMEOUT_SECONDS);
    } catch (const std::exception& e) {
        return json_answer(res, {{"ok", false}, {"error", e.what()}}, 400);
    }
    json_ok(res);
}

}  // namespace velmora::webapp
