// The credits page: the open-source projects this build is made of.
#pragma once

#include <string>
#include <vector>

namespace velmora::credits {

struct Project {
    std::string name;     // with the version this build uses, where known
    std::string licence;  // SPDX identifier
};

// In the page's order: the HTTP server, the HTTP client behind the Spotify
// client, the audio metadata reader, the compiler's runtime library, the
// interface's typefaces. Versions come from the libraries themselves.
std::vector<Project> projects();

// The whole page, UTF-8 HTML.
std::string page();

}  // namespace velmora::credits
