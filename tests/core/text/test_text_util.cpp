#include "core/text/text_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace velmora::text_util;

// Unicode white space: the file separators U+001C..U+001F are white space,
// the Mongolian vowel separator U+180E and the zero-width space are not.
TEST(TextUtil, StripsAndCollapsesUnicodeWhiteSpace) {
    struct Case {
        std::string text;
        std::string stripped;
        std::string collapsed;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {" \t\r\n\v\f", "", ""},
        {"  a  b  ", "a  b", "a b"},
        {"\x1C" "a\x1F" "b\x1D", "a\x1F" "b", "a b"},
        {"\u00A0a\u2003\u3000b\u0085", "a\u2003\u3000b", "a b"},
        {"\u180Ea\u200B", "\u180Ea\u200B", "\u180Ea\u200B"},
        {" \xFF a ", "\xFF a", "\xFF a"},  // an invalid byte is kept and is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip(c.text), c.stripped) << c.text;
        EXPECT_EQ(collapse_space(c.text), c.collapsed) << c.text;
    }
}

// trim() takes off ASCII blanks only (or the ones named); Unicode white space stays.
TEST(TextUtil, TrimTakesOffOnlyTheNamedBlanks) {
    struct Case {
        std::string text;
        std::string blanks;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {" \t\r\n\v\fHouse \n", std::string(ASCII_SPACE), "House"},
        {"\u00A0House\u3000", std::string(ASCII_SPACE), "\u00A0House\u3000"},
        {"\x1C" "House", std::string(ASCII_SPACE), "\x1C" "House"},
        {" \t\n ", std::string(ASCII_SPACE), ""},
        {"", std::string(ASCII_SPACE), ""},
        {" \"abc\"\t", " \t", "\"abc\""},
        {"\n\"abc\" ", " \t", "\n\"abc\""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.text;
    EXPECT_EQ(trim("  a b \r\n"), "a b");
}

TEST(TextUtil, LowerCasesByUnicodesMapping) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    const std::vector<Case> cases = {
        {"Slow JAMS", "slow jams"},
        {"ÉTÉ Ñ", "été ñ"},
        {"İndie", "i\u0307ndie"},  // the one unconditional expansion: two characters
        {"\u212A", "k"},           // Kelvin sign
        {"Ａ", "ａ"},              // full-width letters stay full-width
        {"A\xC3" "B", "a\xC3" "b"},  // a cut-off sequence passes through
    };
    for (const auto& c : cases) EXPECT_EQ(lower(c.text), c.lowered) << c.text;
    EXPECT_EQ(lower_collapsed("  HIP \t\u00A0 HOP "), "hip hop");
}

// A capital sigma ends a word when a cased letter stands before it and none
// after it, case-ignorable characters (the apostrophe here) skipped.
TEST(TextUtil, LowerFinalSigmaFollowsTheWordContext) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    const std::vector<Case> cases = {
        {"ΟΔΟΣ", "οδος"},
        {"ΟΔΟΣ ΚΑΙ ΣΑΣ", "οδος και σας"},
        {"Σ", "σ"},
        {"ΑΣ'Α", "ασ'α"},
        {"Α'Σ.", "α'ς."},
        {"Α\xFFΣ", "α\xFFσ"},  // an invalid byte is neither cased nor ignorable
        {"İndie ΟΔΟΣ", "i\u0307ndie οδος"},
        {"NO SIGMA", "no sigma"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_final_sigma(c.text), c.lowered) << c.text;
}

TEST(TextUtil, ReadsDecimalNumbersOfAnyScript) {
    struct Case {
        std::string digits;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"1985", 1985},
        {"\u0661\u0669\u0668\u0665", 1985},  // Arabic-Indic
        {"19\u096E\u096B", 1985},            // mixed with Devanagari
        {"\uFF11\uFF12", 12},                // full-width
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"\u00B2", std::nullopt},  // superscript two is a number but not a decimal digit
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_number(c.digits), c.value) << c.digits;
}

TEST(TextUtil, SaturatedIntegersHoldAtTheRangesEnds) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {" +42 ", 42},
        {"-\u0661\u0662", -12},
        {"99999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {"\xff1", std::nullopt},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(saturated_integer(c.text), c.value) << c.text;
}
