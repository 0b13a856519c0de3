// Small Unicode text helpers with the meaning of Python 3's str methods, the
// notation the library's derivation rules are written in: white space is
// str.isspace(), lower case is str.lower(), a decimal digit is any Unicode Nd.
//
// Every function is pure and thread-safe and accepts any bytes: an ill-formed
// UTF-8 sequence counts as a character that is neither white space nor a
// letter, and is copied through unchanged.
#pragma once

#include "core/text/utf8_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::text_util {

// str.isspace(): ASCII tab to carriage return, U+001C..U+001F, blank, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
using utf8_text::is_space;

// str.strip(): the text without white space at both ends (a view into `text`).
using utf8_text::strip;

// str.strip() and then every run of white space replaced by one blank.
std::string collapse_space(std::string_view text);

// str.lower(): Unicode's lower-case mapping, including the one unconditional
// expansion (U+0130 "İ" becomes "i" + U+0307, two characters). The context
// rule for a word-final capital sigma is not applied (it gives "σ", not "ς").
std::string lower(std::string_view text);

// lower() with the one context rule of str.lower() as well: a capital sigma
// that ends a word (a cased letter before it and none after it, skipping
// case-ignorable characters both ways) becomes "ς". Keys made by it compare
// bytewise as their code points compare.
std::string lower_final_sigma(std::string_view text);

// Appends lower() of one code point (U+0130 gives two).
void append_lower(std::string& out, char32_t cp);

// lower(collapse_space(text)) in one pass.
std::string lower_collapsed(std::string_view text);

// The value 0..9 of a decimal digit of any script (Unicode category Nd); -1
// for any other character.
int decimal_value(char32_t cp);

// int() of a run of decimal digits of any script ("1985", "١٩٨٥"); nullopt
// when the text is empty, holds anything else, or exceeds int64.
std::optional<std::int64_t> decimal_number(std::string_view digits);

}  // namespace velmora::text_util
