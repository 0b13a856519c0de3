// The user configuration as endpoints may show it to the front end.
#pragma once

#include "webapp/frame/http.h"

namespace velmora::webapp {

// `config` with its `spotify` value, when present, replaced by
// {"client_id": the stored id or "", "client_secret_set": whether a secret is
// stored}. The secret itself never leaves the server.
Json config_without_secret(Json config);

}  // namespace velmora::webapp
