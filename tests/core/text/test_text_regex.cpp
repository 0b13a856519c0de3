/*
 * Pins down how a compiled Regex reads UTF-8 subjects: what its classes mean, where a match may
 * start and how failure shows. A match records offsets, not text, so reading a group takes the
 * subject again. A pattern that cannot be compiled throws from the constructor, whereas an
 * ill-formed subject or an exhausted limit looks just like an ordinary miss.
 */
#include "core/text/text_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
using text_regex::Regex;

TEST(TextRegex, ClassesHaveFixedUnicodeMeanings) {
    struct Case {
        std::string pattern, subject;
        bool found;
    };
    // Where ^ and $ enclose a class, the whole subject has to belong to it; without them, one
    // fitting character among others would be enough for search().
    const std::vector<Case> cases = {
        {R"(^\s$)", "\x1c", true},        // information separators are white space
        {R"(^\s$)", "\u3000", true},
        {R"(^\s$)", "\u180E", false},     // not white space, unlike PCRE2's own \s
        {R"(^\s$)", "\u200B", false},
        {R"(^[\s]+$)", "\t\u00A0\u2028", true},
        {R"(^\S+$)", "a\u180E", true},
        {R"(^\w+$)", "Beyoncé_٣²Ⅻ", true},  // letters and numbers of any script
        {R"(^\w$)", "\u0301", false},       // a combining mark is no word character
        {R"(\bcafé\b)", "un café noir", true},
        {R"(\bmix\b)", "remix", false},
        {R"(\bmix\b)", "re-mix", true},
        {R"(\Bmix)", "remix", true},
        {R"(^\d{4}$)", "２０１３", true},
        {R"(c$)", "abc\n", true},            // $ also before a final line feed
        {R"(c$)", "abc\n\n", false},
        {R"(^a.c$)", "a\rc", true},          // . is anything but a line feed
        {R"(^a.c$)", "a\nc", false},
        {R"([\]]x)", "]x", true},            // ] right after [ belongs to the class
        {R"(m\\s)", "m\\s", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Regex(c.pattern).search(c.subject).has_value(), c.found) << c.pattern << " on " << c.subject;
    }
}

TEST(TextRegex, IgnoreCaseFoldsUnicode) {
    Regex word("été", text_regex::IGNORECASE);
    EXPECT_TRUE(word.search("ÉTÉ").has_value());
    // The Kelvin sign takes three bytes and the k it folds to takes one, so matched text can
    // differ in length from the pattern.
    EXPECT_TRUE(Regex("key", text_regex::IGNORECASE).match("\u212Aey").has_value());
    EXPECT_FALSE(Regex("été").search("ÉTÉ").has_value());
}

TEST(TextRegex, MatchIsAnchoredAtTheOffsetAndSeesBehindIt) {
    Regex digits(R"((?<!\d)(\d+))");
    std::string subject = "ab12cd345";
    EXPECT_FALSE(digits.match(subject, 0).has_value());
    EXPECT_FALSE(digits.match(subject, 3).has_value());  // "2" follows a digit
    // From offset 3 the search passes "2", which the lookbehind rejects, then "c" and "d", and
    // stops at 6. The reported start counts from the beginning of the subject, not from the
    // offset.
    auto found = digits.search(subject, 3);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->group(subject, 1), "345");
    EXPECT_EQ(found->begin(), 6u);
    Regex optional_group(R"(a(x)?b)");
    auto m = optional_group.search("ab");
    ASSERT_TRUE(m.has_value());
    // A group that took no part reads as empty text, so only matched() tells it from one that
    // matched nothing.
    EXPECT_FALSE(m->groups[1].matched());
    EXPECT_EQ(m->group("ab", 1), "");
}

TEST(TextRegex, ReusedMatchRecordKeepsNothingOfAnEarlierMatch) {
    Regex either(R"((a)|(b))");
    text_regex::Match found;
    ASSERT_TRUE(either.search("xa", 0, text_regex::Utf8::CHECK, found));
    EXPECT_EQ(found.group("xa", 1), "a");
    // The first search left group 1 at offset 1. Were that kept, group 1 would wrongly read "b"
    // from this subject. KNOWN_VALID suits it because plain ASCII is valid UTF-8.
    ASSERT_TRUE(either.search("xb", 0, text_regex::Utf8::KNOWN_VALID, found));
    EXPECT_FALSE(found.groups[1].matched());
    EXPECT_EQ(found.group("xb", 2), "b");
    EXPECT_EQ(found.begin(), 1u);
    EXPECT_FALSE(either.search("xyz", 0, text_regex::Utf8::CHECK, found));
    EXPECT_FALSE(either.search("\xFF" "a", 0, text_regex::Utf8::CHECK, found));
}

TEST(TextRegex, EscapedLiteralsMatchThemselves) {
    for (std::string literal : {"a.b*(c)[d]{2}|e+?^$", "back\\slash", "tab\tand\u00A0space", "ünï", "#-/"}) {
        std::string pattern = "^";
        pattern += text_regex::escape(literal);
        pattern += '$';
        Regex exact(pattern);
        EXPECT_TRUE(exact.match(literal).has_value()) << literal;
        // The first literal ends in "$": escaped, it is a plain character, and the appended one
        // does the anchoring that makes the extra "x" fail.
        EXPECT_FALSE(exact.match(literal + "x").has_value()) << literal;
    }
}

TEST(TextRegex, RunawayBacktrackingEndsAsNoMatch) {
    // Forty letters can be divided among the nested repeats in 2^39 ways, and the final "b"
    // defeats each of them, so the limit has to end the attempt. Without the "b" the first greedy
    // try succeeds under the same limit.
    Regex nested(R"(^(a+)+$)", 0, text_regex::Limits{100'000, 0});
    EXPECT_FALSE(nested.match(std::string(40, 'a') + "b").has_value());
    EXPECT_TRUE(nested.match(std::string(40, 'a')).has_value());
}

TEST(TextRegex, InvalidUtf8NeverMatchesUnderTheCheck) {
    // The "a" is there to be found, but one bad byte anywhere rules out the whole subject.
    EXPECT_FALSE(Regex("a").search("\xFF" "a").has_value());
    EXPECT_THROW(Regex("(unclosed"), text_regex::RegexError);
    // A negated class inside brackets is refused at construction, though [\s] is accepted.
    EXPECT_THROW(Regex(R"([\S])"), text_regex::RegexError);
}
