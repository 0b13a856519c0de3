// The addresses of the product's own services (the update service, the error
// webhook), as given by settings: what the program agrees to talk to.
#pragma once

#include <string_view>

namespace velmora::service_url {

// Whether an address may be used: https:// to any host, or http:// only to
// this machine (127.0.0.1, localhost, [::1]) — a plain-text request over the
// network could be read or answered by anyone on the way. Scheme and host
// compare case-insensitively; anything else (another scheme, no host, user
// information before the host) is refused.
bool allowed(std::string_view url);

// Whether `url` is an http:// or https:// address with a host (any host):
// what may be offered to the DJ as a link.
bool is_web_address(std::string_view url);

}  // namespace velmora::service_url
