// Route registration by method and path pattern (ECMAScript regular
// expressions, matched against the whole path). The router remembers every
// pattern so that a known path asked with the wrong method answers 405.
#pragma once

#include "webapp/frame/http.h"

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace velmora::webapp {

using Handler = std::function<void(const Request&, Response&)>;

class Router {
public:
    explicit Router(httplib::Server& server) : server_(server) {}

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void put(const std::string& pattern, Handler handler);
    void patch(const std::string& pattern, Handler handler);
    void del(const std::string& pattern, Handler handler);

    // The methods registered for a path; empty when no route matches it.
    std::vector<std::string> methods_for(const std::string& path) const;

private:
    // httplib's registration for one method, such as &httplib::Server::Get.
    using Registration = httplib::Server& (httplib::Server::*)(const std::string&, httplib::Server::Handler);
    // Remembers the pattern for `method` and registers the handler with httplib.
    void add(const char* method, Registration registration, const std::string& pattern, Handler handler);

    httplib::Server& server_;
    struct Route {
        std::string method;
        std::regex pattern;
    };
    std::vector<Route> routes_;
};

}  // namespace velmora::webapp
