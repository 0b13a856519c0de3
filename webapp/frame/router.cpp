#include "webapp/frame/router.h"

#include <algorithm>

namespace velmora::webapp {

void Router::remember(const char* method, const std::string& pattern) {
    routes_.push_back({method, std::regex(pattern)});
}

void Router::get(const std::string& pattern, Handler handler) {
    remember("GET", pattern);
    server_.Get(pattern, std::move(handler));
}

void Router::post(const std::string& pattern, Handler handler) {
    remember("POST", pattern);
    server_.Post(pattern, std::move(handler));
}

void Router::put(const std::string& pattern, Handler handler) {
    remember("PUT", pattern);
    server_.Put(pattern, std::move(handler));
}

void Router::patch(const std::string& pattern, Handler handler) {
    remember("PATCH", pattern);
    server_.Patch(pattern, std::move(handler));
}

void Router::del(const std::string& pattern, Handler handler) {
    remember("DELETE", pattern);
    server_.Delete(pattern, std::move(handler));
}

std::vector<std::string> Router::methods_for(const std::string& path) const {
    std::vector<std::string> methods;
    for (const auto& route : routes_) {
        if (!std::regex_match(path, route.pattern)) continue;
        if (std::find(methods.begin(), methods.end(), route.method) == methods.end())
            methods.push_back(route.method);
    }
    return methods;
}

}  // namespace velmora::webapp
