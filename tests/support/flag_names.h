// Readable forms of flag records for test tables and failure messages.
// Header-only, like repeat.h.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace velmora::testkit {

// The names whose flag is set, space-separated, in the order given.
inline std::string set_flag_names(std::initializer_list<std::pair<bool, const char*>> flags) {
    std::string out;
    for (const auto& [on, name] : flags) {
        if (!on) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

}  // namespace velmora::testkit
