// velmora [serve] [--no-browser]
//   Starts the web application on 127.0.0.1 (port 8780, or $VELMORA_PORT),
//   opens it in the default browser unless told not to, and serves in this
//   thread until interrupted.
#include "core/browser.h"
#include "core/log.h"
#include "webapp/app.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: velmora [serve] [--no-browser]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool open_browser = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "serve") == 0 && i == 1) continue;
        if (std::strcmp(argv[i], "--no-browser") == 0) {
            open_browser = false;
            continue;
        }
        return usage();
    }
    try {
        velmora::webapp::App app;
        int port = app.bind(velmora::webapp::configured_port());
        const std::string address = "http://localhost:" + std::to_string(port);
        std::printf("\n  \u266a Orvane UI running at %s\n", address.c_str());
        std::fflush(stdout);
        if (open_browser && !velmora::browser::open_url(address))
            velmora::log::info("No browser could be opened; visit " + address);
        app.serve();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: %s\n", e.what());
        return 1;
    }
    return 0;
}
