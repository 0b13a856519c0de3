// Text helpers over UTF-8 that follow the string rules of the rest of the
// program: which characters are white space, where lines end, what a
// character is when counting. Everything here except `sanitize`, `as_valid`,
// `decode_lenient` and the strip functions expects valid UTF-8; the first
// three are how outside bytes become valid UTF-8 first.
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

// `bytes` itself when they are valid UTF-8, else `sanitize(bytes)` stored in
// `repaired`: valid input costs one pass and no copy.
std::string_view as_valid(std::string_view bytes, std::string& repaired);

// The code point that starts at byte `pos` of any bytes and the bytes it
// takes. An ill-formed sequence reads as U+FFFD with `valid` false and takes
// its maximal invalid subpart (at least one byte), so decoding on from there
// replaces each subpart once, as `sanitize` does. Inline for decoding loops.
struct Lenient {
    char32_t cp;
    std::size_t size;
    bool valid;
};
inline Lenient decode_lenient(std::string_view bytes, std::size_t pos) {
    constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char lead = p[pos];
    if (lead < 0x80) return {lead, 1, true};
    std::size_t trailing = 0;
    char32_t cp = 0;
    // The first trailing byte has a narrower range after E0, ED, F0 and F4:
    // no overlong forms, surrogates or values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        else if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        else if (lead == 0xF4) hi = 0x8F;
    } else {
        return {REPLACEMENT_CHARACTER, 1, false};
    }
    std::size_t next = pos + 1;
    for (std::size_t k = 0; k < trailing; ++k, ++next) {
        if (next >= bytes.size() || p[next] < lo || p[next] > hi) return {REPLACEMENT_CHARACTER, next - pos, false};
        cp = (cp << 6) | (p[next] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, next - pos, true};
}

// White space: tab to carriage return, U+001C to
// U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. The information separators U+001C to U+001F count; U+180E
// and U+200B do not. Inline for scanning loops.
inline bool is_space(char32_t cp) {
    if (cp <= 0x20) return (cp >= 0x09 && cp <= 0x0D) || cp >= 0x1C;
    if (cp < 0x85) return false;
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Line boundaries: line feed, vertical tab, form feed, carriage return,
// U+001C, U+001D, U+001E, U+0085, U+2028, U+2029 (carriage return plus line
// feed is one boundary).
bool is_line_boundary(char32_t cp);

// The code point that starts at byte `pos` and its length in bytes. A byte
// that begins no valid sequence reads as U+FFFD of length 1. Inline for
// scanning loops.
struct Decoded {
    char32_t cp;
    std::size_t size;
};
inline Decoded decode(std::string_view text, std::size_t pos) {
    const Lenient d = decode_lenient(text, pos);
    // Callers hand in valid text; a stray byte is read as one replacement
    // character so that no loop can stall on it.
    if (!d.valid) return {d.cp, 1};
    return {d.cp, d.size};
}

// The byte position where the character ending just before `pos` starts.
std::size_t previous_start(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `cp`; nothing for a value above U+10FFFF.
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// White space (as `is_space`) removed from both ends, the start, the end.
// These take any bytes: an ill-formed sequence is kept, as a character that
// is not white space.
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
