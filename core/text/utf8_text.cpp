/*
 * Turns outside bytes into valid UTF-8, then trims, splits, counts and case-folds that text.
 * Outside bytes enter through as_valid, which scans them once and calls sanitize only on meeting
 * an ill-formed sequence. The scanning loops share one pattern: decode at a byte position, test
 * the code point, advance by the decoded size. No state is kept between calls, and the returned
 * views point into the caller's storage, which must outlive them.
 */
#include "core/text/utf8_text.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmora::utf8_text {

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string sanitize(std::string_view bytes) {
    std::string out;
    // Exact for valid input; a stray byte grows from one byte to three, so the string may still
    // reallocate.
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        Lenient d = decode_lenient(bytes, i);
        if (d.valid) {
            out.append(bytes.data() + i, d.size);
        } else {
            out += REPLACEMENT;
        }
        // The size is at least one even when invalid, so the loop always advances. For E2 82 41 it
        // is 2: one replacement, then 'A' is read normally.
        i += d.size;
    }
    return out;
}

std::string_view as_valid(std::string_view bytes, std::string& repaired) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, eight bytes at a time.
        std::uint64_t chunk;
        while (i + 8 <= bytes.size()) {
            // memcpy allows a read at any alignment. The mask tests the top bit of all eight
            // bytes, so byte order does not matter.
            std::memcpy(&chunk, bytes.data() + i, 8);
            if (chunk & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= bytes.size()) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        Lenient d = decode_lenient(bytes, i);
        if (!d.valid) {
            repaired = sanitize(bytes);
            // This view points into `repaired`, so it lasts only until the caller changes or
            // destroys that string.
            return repaired;
        }
        i += d.size;
    }
    return bytes;
}

// U+001F is white space to is_space but does not end a line.
bool is_line_boundary(char32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 ||
           cp == 0x2028 || cp == 0x2029;
}

std::size_t previous_start(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    std::size_t p = pos - 1;
    // A character is at most four bytes; never step back further than that.
    std::size_t floor = pos >= 4 ? pos - 4 : 0;
    while (p > floor && is_continuation(static_cast<unsigned char>(text[p]))) --p;
    return p;
}

std::string_view lstrip(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        Decoded d = decode(text, pos);
        if (!is_space(d.cp)) break;
        pos += d.size;
    }
    return text.substr(pos);
}

std::string_view rstrip(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = previous_start(text, end);
        // A character that does not end at `end` means the bytes before it
        // are ill-formed: not white space.
        Decoded d = decode(text, start);
        // For a space followed by a stray 80, previous_start steps back to the space, which
        // decodes to size 1 and ends short of `end`. Without the size check both bytes would be
        // cut.
        if (start + d.size != end || !is_space(d.cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view strip(std::string_view text) { return rstrip(lstrip(text)); }

std::size_t length(std::string_view text) {
    std::size_t count = 0;
    // Counts the bytes that start a character, so C3 A9 adds one; the result equals the code
    // points only in valid text.
    for (char c : text) count += !is_continuation(static_cast<unsigned char>(c));
    return count;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t line_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Decoded d = decode(text, pos);
        if (!is_line_boundary(d.cp)) {
            pos += d.size;
            continue;
        }
        lines.push_back(text.substr(line_start, pos - line_start));
        pos += d.size;
        // Steps over the line feed of a pair, which would otherwise add an empty line: "a\r\nb"
        // gives "a" and "b".
        if (d.cp == U'\r' && pos < text.size() && text[pos] == '\n') ++pos;
        line_start = pos;
    }
    if (line_start < text.size()) lines.push_back(text.substr(line_start));
    return lines;
}

std::size_t count_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < text.size();) {
        Decoded d = decode(text, pos);
        bool space = is_space(d.cp);
        // Counts a word at its first character, so runs of spaces add nothing.
        if (!space && !in_word) ++words;
        in_word = !space;
        pos += d.size;
    }
    return words;
}

std::string casefold(std::string_view text) {
    utf8proc_uint8_t* folded = nullptr;
    auto size = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                             static_cast<utf8proc_ssize_t>(text.size()), &folded,
                             static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
    // On failure the text comes back unfolded.
    if (size < 0) return std::string(text);
    // utf8proc_map allocates with malloc, so the buffer needs free, even if building the string
    // throws.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(folded, &std::free);
    return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(size));
}

}  // namespace velmora::utf8_text
