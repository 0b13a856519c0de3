#include "webapp/routes/config_view.h"

#include "core/config/user_config.h"

namespace velmora::webapp {

Json config_without_secret(Json config) {
    if (!config.is_object()) return Json::object();
    auto spotify = config.find("spotify");
    if (spotify == config.end()) return config;
    Json shown = Json::object();
    const Json* client_id = spotify->is_object() && spotify->contains("client_id") ? &(*spotify)["client_id"] : nullptr;
    shown["client_id"] = client_id && client_id->is_string() ? *client_id : Json("");
    shown["client_secret_set"] = spotify->is_object() && user_config::is_set(*spotify, "client_secret");
    *spotify = std::move(shown);
    return config;
}

}  // namespace velmora::webapp
