/*
 * Checks the helpers that repair, decode, trim, split, count and fold UTF-8 text. Repair and
 * lenient decoding share one rule for how many bytes a broken sequence takes up, which the first
 * two tests spell out byte by byte. Stripping instead leaves ill-formed bytes as they are, so it
 * can run on text that has not been repaired.
 */
#include "core/text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
using namespace std::string_literals;

TEST(Sanitize, ReplacesEachMaximalInvalidSubpartOnce) {
    struct Case {
        std::string bytes, text;
    };
    const std::string R = "\uFFFD";
    // A truncated sequence counts as one only while its bytes could still begin a valid character:
    // E2 82 could, so it gives one mark. E0 80, ED A0 and F4 90 already fail at the second byte,
    // so the lead and each byte after it are replaced separately. The s suffix keeps the text
    // beyond the embedded NUL.
    const std::vector<Case> cases = {
        {"", ""},
        {"plain \0 ascii"s, "plain \0 ascii"s},
        {"Beyoncé ♪ 𝄞", "Beyoncé ♪ 𝄞"},
        {"\xFF", R},
        {"a\x80\x80" "b", "a" + R + R + "b"},        // stray continuation bytes: one each
        {"\xE2\x82" "x", R + "x"},                  // truncated three-byte sequence: one
        {"\xF0\x9F\x8E", R},                        // truncated at the end
        {"\xC0\xAF", R + R},                        // overlong form
        {"\xE0\x80\xAF", R + R + R},
        {"\xED\xA0\x80", R + R + R},                // encoded surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},        // above U+10FFFF
        {"\xF5\x80", R + R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_text::sanitize(c.bytes), c.text);
        // Gives as_valid() a place for the mended text, so it has to outlive the view.
        std::string repaired;
        const std::string_view valid = utf8_text::as_valid(c.bytes, repaired);
        EXPECT_EQ(valid, c.text);
        // Equal contents would not reveal a copy; equal data pointers show that the view still
        // refers to the input.
        if (c.bytes == c.text) {
            EXPECT_EQ(valid.data(), c.bytes.data()) << "valid input is not copied";
        }
    }
}

TEST(DecodeLenient, TellsAStoredReplacementCharacterFromARepair) {
    struct Case {
        std::string bytes;
        std::size_t pos;
        char32_t cp;
        std::size_t size;
        bool valid;
    };
    // The code point alone is ambiguous, since a stored U+FFFD and a repair both give 0xFFFD; the
    // valid flag decides. The size is the number of input bytes used, 2 for the cut-off E2 82, not
    // the three bytes U+FFFD itself would need.
    const std::vector<Case> cases = {
        {"a", 0, U'a', 1, true},
        {"x\uFFFD", 1, 0xFFFD, 3, true},
        {"\xE2\x82" "x", 0, 0xFFFD, 2, false},
        {"\xC0\xAF", 0, 0xFFFD, 1, false},
        {"\xF0\x9F\x8E\xA7", 0, 0x1F3A7, 4, true},
        {"\xF0\x9F\x8E", 0, 0xFFFD, 3, false},
    };
    for (const auto& c : cases) {
        const utf8_text::Lenient d = utf8_text::decode_lenient(c.bytes, c.pos);
        EXPECT_EQ(d.cp, c.cp) << c.bytes;
        EXPECT_EQ(d.size, c.size) << c.bytes;
        EXPECT_EQ(d.valid, c.valid) << c.bytes;
    }
}

TEST(Strip, RemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(utf8_text::strip("\t\x1c\x1f \u00A0\u2003\u3000 a b \u2029\u0085"), "a b");
    // Zero-width space and the Mongolian vowel separator are no white space.
    EXPECT_EQ(utf8_text::strip("\u200Ba\u180E"), "\u200Ba\u180E");
    EXPECT_EQ(utf8_text::lstrip("  a "), "a ");
    EXPECT_EQ(utf8_text::rstrip("  a "), "  a");
    EXPECT_EQ(utf8_text::strip(" \n "), "");
    // Ill-formed bytes are kept as characters that are not white space, even
    // a stray continuation byte right after a blank.
    EXPECT_EQ(utf8_text::strip(" \xFF a \x80 "), "\xFF a \x80");
}

TEST(SplitLines, EndsLinesAtEveryBoundaryWithoutATrailingEmptyLine) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(utf8_text::split_lines(""), Lines{});
    EXPECT_EQ(utf8_text::split_lines("\n"), Lines{""});
    // Each CR LF pair is a single boundary, so two in a row enclose one empty line, and the final
    // line feed adds no fourth entry.
    EXPECT_EQ(utf8_text::split_lines("a\r\n\r\nb\n"), (Lines{"a", "", "b"}));
    // The literals are broken up because a hex escape would otherwise swallow a following letter
    // such as "c" or "d".
    EXPECT_EQ(utf8_text::split_lines("a\rb\x0b" "c\x0c" "d\x1c" "e\x1d" "f\x1e" "g\u0085h\u2028i\u2029j"),
              (Lines{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    // U+001F is white space to strip(), yet it ends no line, unlike U+001C to U+001E.
    EXPECT_EQ(utf8_text::split_lines("a\x1f" "b\tc"), Lines{"a\x1f" "b\tc"});
}

TEST(Counting, LengthCountsCharactersAndWordsRunsOfNonSpace) {
    // Five characters in eleven bytes: three of two bytes, the hyphen, and one of four.
    EXPECT_EQ(utf8_text::length("Ééé-𝄞"), 5u);
    EXPECT_EQ(utf8_text::count_words("  one\u3000two\t three  "), 3u);
    EXPECT_EQ(utf8_text::count_words(" \u00A0 "), 0u);
}

TEST(Casefold, FoldsBeyondAscii) {
    EXPECT_EQ(utf8_text::casefold("ARTIST"), "artist");
    // The long s is already lower case, so lower-casing would leave it; folding turns it into "s".
    EXPECT_EQ(utf8_text::casefold("Artiſt"), "artist");     // long s
    EXPECT_EQ(utf8_text::casefold("\u212Aey"), "key");       // Kelvin sign
}
