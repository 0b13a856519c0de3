#include "core/sources/service_http.h"

#include "core/platform/fs_util.h"
#include "core/platform/json_store.h"
#include "core/platform/log.h"

#include <cstdlib>

namespace velmora::service_http {

HttpStatusError::HttpStatusError(std::string_view service, long status_)
    : std::runtime_error(std::string(service) + " request failed (" + std::to_string(status_) + ")"),
      status(status_) {}

std::string base_url(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return fs_util::without_trailing_slashes(value && *value ? value : fallback);
}

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const auto host_start = scheme_end + 3;
    const auto host_end = url.find_first_of("/?#", host_start);
    std::string origin(url.substr(0, host_end));
    if (origin.size() == host_start) return {};
    for (char& c : origin)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return origin;
}

http_client::Response get(const std::string& url, http_client::Headers headers, long timeout_seconds) {
    headers.emplace("Accept", "application/json");
    auto request = http_client::ua_request(url, std::move(headers));
    request.timeout_seconds = timeout_seconds;
    auto response = http_client::perform(request);
    if (!response.error.empty()) throw NetworkError(response.error);
    return response;
}

Json json_body(std::string_view service, const http_client::Response& response) {
    if (response.status < 200 || response.status > 299) throw HttpStatusError(service, response.status);
    auto parsed = json_store::parse(response.body);
    if (!parsed) throw BadAnswerError(std::string(service) + " gave an answer that is not JSON.");
    return std::move(*parsed);
}

bool PageTrail::admit(const std::string& next) {
    if (!seen_.insert(next).second) {
        log::warn(service_ + ": a page link came round again; the playlist ends with the pages read so far.");
        return false;
    }
    if (pages_ >= MAX_PAGES) {
        log::warn(service_ + ": stopped after " + std::to_string(MAX_PAGES) + " pages of one playlist.");
        return false;
    }
    ++pages_;
    return true;
}

}  // namespace velmora::service_http
