#include "core/shell/service_url.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace velmora::service_url {

namespace {

struct WebAddress {
    bool https = false;
    std::string host;  // lower case; an IPv6 literal keeps its brackets
};

// The scheme and host of an http(s) address; nullopt for another scheme, no
// host, an unclosed IPv6 literal or user information before the host.
std::optional<WebAddress> parse(std::string_view url) {
    std::string text(url);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    WebAddress address;
    address.https = text.starts_with("https://");
    if (!address.https && !text.starts_with("http://")) return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(address.https ? 8 : 7);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority.substr(0, authority.find(':'));
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
    }
    if (host.empty() || host == "[]") return std::nullopt;
    address.host = host;
    return address;
}

}  // namespace

bool allowed(std::string_view url) {
    const auto address = parse(url);
    if (!address) return false;
    return address->https || address->host == "127.0.0.1" || address->host == "localhost" ||
           address->host == "[::1]";
}

bool is_web_address(std::string_view url) { return parse(url).has_value(); }

}  // namespace velmora::service_url
