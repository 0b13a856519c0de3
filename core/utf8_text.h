// Text helpers over UTF-8 that follow the string rules of the rest of the
// program: which characters are white space, where lines end, what a
// character is when counting. Everything here except `sanitize` expects valid
// UTF-8; `sanitize` is how outside bytes become valid UTF-8 first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::utf8_text {

// The bytes decoded as UTF-8 with every invalid sequence replaced by U+FFFD:
// one replacement per maximal invalid subpart (Unicode's recommended
// practice), so a truncated three-byte sequence costs one U+FFFD, a stray
// continuation byte one each. Encoded surrogates and overlong forms are
// invalid. Valid input comes back unchanged.
std::string sanitize(std::string_view bytes);

// White space: tab to carriage return, U+001C to U+0020, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. The
// information separators U+001C to U+001F count; U+180E and U+200B do not.
bool is_space(char32_t cp);

// Line boundaries: line feed, vertical tab, form feed, carriage return,
// U+001C, U+001D, U+001E, U+0085, U+2028, U+2029 (carriage return plus line
// feed is one boundary).
bool is_line_boundary(char32_t cp);

// The code point that starts at byte `pos` and its length in bytes.
struct Decoded {
    char32_t cp;
    std::size_t size;
};
Decoded decode(std::string_view text, std::size_t pos);

// The byte position where the character ending just before `pos` starts.
std::size_t previous_start(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `cp`.
void append(std::string& out, char32_t cp);

// White space (as `is_space`) removed from both ends, the start, the end.
std::string_view strip(std::string_view text);
std::string_view lstrip(std::string_view text);
std::string_view rstrip(std::string_view text);

// Number of code points.
std::size_t length(std::string_view text);

// The lines between line boundaries, without the boundaries. A final boundary
// does not open an empty last line; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Number of runs of non-white-space characters.
std::size_t count_words(std::string_view text);

// Unicode case folding (full folding, as for caseless comparison).
std::string casefold(std::string_view text);

}  // namespace velmora::utf8_text
