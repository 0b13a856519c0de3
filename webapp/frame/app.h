// The web application: one HTTP server carrying every page and endpoint,
// bound to 127.0.0.1 only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace velmora::webapp {

class Router;

inline constexpr int DEFAULT_PORT = 8780;

// $VELMORA_PORT when it holds a port number, else 8780. Throws
// std::invalid_argument for a value that is not a port.
int configured_port();

class App {
public:
    // `add_routes` registers the endpoints (the routes layer's
    // register_all_routes, or a test's own handful).
    explicit App(const std::function<void(Router&)>& add_routes);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Binds 127.0.0.1:`port` (0 picks a free port) and returns the bound
    // port. Throws std::runtime_error when the port is taken.
    int bind(int port);
    // Serves in the calling thread until stop().
    void serve();
    void stop();
    int port() const;

    // For tests and the launcher: the route table.
    Router& router();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::webapp
