// The fuzz targets' property check: a failed property ends the run as a
// finding, named on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace velmora::fuzzing {

inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

}  // namespace velmora::fuzzing
