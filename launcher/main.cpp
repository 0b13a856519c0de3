// velmora [serve] [--no-browser] [--demo]
//   Starts the web application on 127.0.0.1 (port 8780, or $VELMORA_PORT),
//   opens it in the default browser unless told not to, and serves in this
//   thread until interrupted. --demo serves a generated library from a data
//   home of its own.
#include "core/config/user_config.h"
#include "core/platform/browser.h"
#include "core/platform/fs_util.h"
#include "core/platform/log.h"
#include "core/library/search_index.h"
#include "launcher/demo.h"
#include "webapp/frame/app.h"
#include "webapp/routes/routes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: velmora [serve] [--no-browser] [--demo]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool open_browser = true;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "serve") == 0 && i == 1) continue;
        if (std::strcmp(argv[i], "--no-browser") == 0) {
            open_browser = false;
            continue;
        }
        if (std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
            continue;
        }
        return usage();
    }
    try {
        const std::string real_home = velmora::fs_util::home_dir().string();
        if (demo) {
            auto home = velmora::launcher::demo_home();
            velmora::launcher::prepare_demo(home);
            std::printf("  Demo library: %s\n", home.c_str());
        }
        // Temporary copies a crash left behind (one may hold the client secret).
        const auto stale = velmora::fs_util::remove_stale_temporaries(velmora::fs_util::app_dir(), false) +
                           velmora::fs_util::remove_stale_temporaries(velmora::user_config::cache_dir(), true);
        if (stale > 0) velmora::log::info("Removed " + std::to_string(stale) + " temporary files left by a crash");
        velmora::webapp::App app(velmora::webapp::register_all_routes);
        int port = app.bind(velmora::webapp::configured_port());
        const std::string address = "http://localhost:" + std::to_string(port);
        std::printf("\n  \u266a Orvane UI running at %s\n", address.c_str());
        std::fflush(stdout);
        if (open_browser) {
            // The browser runs as the DJ, with their own home, even for the demo.
            const std::string serving_home = velmora::fs_util::home_dir().string();
            ::setenv("HOME", real_home.c_str(), 1);
            if (!velmora::browser::open_url(address))
                velmora::log::info("No browser could be opened; visit " + address);
            ::setenv("HOME", serving_home.c_str(), 1);
        }
        // Only now: the browser step above lends the process another HOME for
        // a moment. The DJ's first search then finds the library parsed.
        velmora::search_index::warm_in_background();
        app.serve();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: %s\n", e.what());
        return 1;
    }
    return 0;
}
