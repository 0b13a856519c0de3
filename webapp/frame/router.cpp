/*
 * Registers routes with the HTTP server and keeps its own list of methods and patterns beside it,
 * from which methods_for tells what a path accepts. The five public functions differ only in the
 * method name and the server function they hand to add().
 */
#include "webapp/frame/router.h"

#include <algorithm>

namespace velmora::webapp {

void Router::add(const char* method, Registration registration, const std::string& pattern, Handler handler) {
    // An invalid pattern throws here, before the server is given the route.
    routes_.push_back({method, std::regex(pattern)});
    (server_.*registration)(pattern, std::move(handler));
}

void Router::get(const std::string& pattern, Handler handler) {
    add("GET", &httplib::Server::Get, pattern, std::move(handler));
}

void Router::post(const std::string& pattern, Handler handler) {
    add("POST", &httplib::Server::Post, pattern, std::move(handler));
}

void Router::put(const std::string& pattern, Handler handler) {
    add("PUT", &httplib::Server::Put, pattern, std::move(handler));
}

void Router::patch(const std::string& pattern, Handler handler) {
    add("PATCH", &httplib::Server::Patch, pattern, std::move(handler));
}

void Router::del(const std::string& pattern, Handler handler) {
    add("DELETE", &httplib::Server::Delete, pattern, std::move(handler));
}

// Methods come in the order they were registered; a path that matches no route gives an empty
// list.
std::vector<std::string> Router::methods_for(const std::string& path) const {
    std::vector<std::string> methods;
    for (const auto& route : routes_) {
        // The pattern must cover the whole path: "/a" does not match "/a/b".
        if (!std::regex_match(path, route.pattern)) continue;
        // Several patterns can match one path with the same method, which is listed once.
        if (std::find(methods.begin(), methods.end(), route.method) == methods.end())
            methods.push_back(route.method);
    }
    return methods;
}

}  // namespace velmora::webapp
