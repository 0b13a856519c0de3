// Outbound HTTP for the program's few online services, on libcurl: TLS with
// certificate and host-name checks, the program's User-Agent, time-outs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace velmora::http_client {

// "Velmora/{version} (Macintosh; Intel Mac OS X)".
const std::string& _USER_AGENT();

// Header names compare case-insensitively.
struct Caseless {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::map<std::string, std::string, Caseless>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    long timeout_seconds = 30;
    // Longest answer body read; a longer one stops the transfer and comes
    // back as an `error`. 0 reads any length.
    std::size_t max_body_bytes = 0;
};

struct Response {
    long status = 0;          // 0 when no answer arrived (see `error`)
    Headers headers;          // of the last answer; names as sent
    std::string body;
    std::string error;        // transport failure (DNS, TLS, time-out, reset); empty on an answer
    bool ok() const { return error.empty() && status >= 200 && status < 300; }
};

// Builds the request as sent: the caller's headers with `User-Agent` set to
// the program's unless the caller chose one.
Request ua_request(std::string url, Headers headers = {}, std::string method = "GET",
                    std::string body = {});

// Performs the request. Never throws for network failures: they come back in
// `error`. Follows no redirects.
Response perform(const Request& request);

// The CA bundle file used for TLS; empty when none could be used and the
// system's default trust store applies.
std::string ca_bundle_path();

// Encodes a form or query value (RFC 3986 unreserved characters stay).
std::string url_encode(const std::string& value);

}  // namespace velmora::http_client
