// Long texts for tests and benchmarks of hostile input. Header-only, so the
// benchmarks can use it without the test support library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::testkit {

// `piece` written `times` times in a row.
inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace velmora::testkit
