// Regular expressions over UTF-8 text, written in the common Perl-style
// syntax with these meanings fixed whatever the PCRE2 version:
//   \s  white space as utf8_text::is_space (U+001C..U+001F included, U+180E not)
//   \w  a letter, a number (any script) or "_";  \b, \B  boundaries of such words
//   \d  a decimal digit of any script
//   .   any character except line feed;  ^  the start;  $  the end, or just
//       before a line feed that ends the subject
// IGNORECASE compares characters by Unicode simple case folding.
//
// A compiled Regex is immutable and may be used by any number of threads at
// once. A match that would need more than `base + per_byte * subject size`
// backtracking steps, or more memory than a fixed ceiling, counts as no match.
// The step count does not see one repeat scanning a run of characters, so a
// pattern retried at many places over a long run can still take quadratic
// time: patterns meant for arbitrary text must be written to need linear work
// (see the patterns of parse_list), or be given bounded subjects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text_regex {

inline constexpr std::uint32_t IGNORECASE = 1;

struct Limits {
    std::uint32_t base = 10'000'000;
    std::uint32_t per_byte = 0;
};

struct Span {
    std::size_t begin = std::string_view::npos;
    std::size_t end = std::string_view::npos;
    bool matched() const { return begin != std::string_view::npos; }
};

struct Match {
    std::vector<Span> groups;  // [0] is the whole match; unset groups are unmatched spans
    std::size_t begin() const { return groups[0].begin; }
    std::size_t end() const { return groups[0].end; }
    // The text of group `i` in `subject`, empty when the group did not take part.
    std::string_view group(std::string_view subject, std::size_t i) const {
        if (i >= groups.size() || !groups[i].matched()) return {};
        return subject.substr(groups[i].begin, groups[i].end - groups[i].begin);
    }
};

// Thrown by the constructor for a pattern that does not compile.
struct RegexError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Whether a subject has to be checked for valid UTF-8 before matching. The
// check costs a pass over the subject from the start offset to its end, on
// every call; a loop of matches along one long text should therefore make
// sure of the text once (utf8_text::sanitize) and pass KNOWN_VALID. Invalid
// text under CHECK never matches; invalid text under KNOWN_VALID is undefined.
enum class Utf8 { CHECK, KNOWN_VALID };

class Regex {
public:
    explicit Regex(std::string_view pattern, std::uint32_t flags = 0, Limits limits = {});

    // A match that starts exactly at `offset` (characters before `offset` are
    // still seen by look-behinds).
    std::optional<Match> match(std::string_view subject, std::size_t offset = 0, Utf8 utf8 = Utf8::CHECK) const;
    // The leftmost match that starts at or after `offset`.
    std::optional<Match> search(std::string_view subject, std::size_t offset = 0, Utf8 utf8 = Utf8::CHECK) const;
    // The same into `found`, whose storage is reused, so a loop of searches
    // allocates nothing once `found` has held this pattern's groups. False
    // when there is no match (`found` is then left as it was).
    bool search(std::string_view subject, std::size_t offset, Utf8 utf8, Match& found) const;

    std::size_t group_count() const { return group_count_; }

private:
    std::optional<Match> run(std::string_view subject, std::size_t offset, std::uint32_t options) const;
    bool run(std::string_view subject, std::size_t offset, std::uint32_t options, Match& found) const;

    std::shared_ptr<void> code_;
    std::size_t group_count_ = 0;
    bool self_anchored_ = false;
    Limits limits_;
};

// The pattern in the syntax PCRE2 reads, with \s \S \w \W \b \B replaced by
// the explicit forms described above. Throws RegexError for \S or \W inside a
// character class, which has no explicit form.
std::string translate(std::string_view pattern);

// A pattern that matches `literal` exactly: ASCII letters, digits and "_"
// stay, other ASCII printable characters are escaped with a backslash, every
// other character is written as \x{...}.
std::string escape(std::string_view literal);

}  // namespace velmora::text_regex
