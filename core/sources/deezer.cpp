#include "core/sources/deezer.h"

#include "core/text/text_regex.h"
#include "core/text/utf8_text.h"

#include <string>

namespace velmora::deezer {

namespace {

constexpr std::string_view WEB_DOMAIN = "deezer.com";

const text_regex::Regex& domain_pattern() {
    static const text_regex::Regex pattern("(?:^|[/.@])" + text_regex::escape(WEB_DOMAIN), text_regex::IGNORECASE);
    return pattern;
}

}  // namespace

bool is_deezer_url(std::string_view url) {
    std::string text = utf8_text::sanitize(url);
    std::string_view trimmed = utf8_text::strip(text);
    if (trimmed.empty()) return false;
    return domain_pattern().search(trimmed, 0, text_regex::Utf8::KNOWN_VALID).has_value() && trimmed.find("/playlist/") != std::string_view::npos;
}

}  // namespace velmora::deezer
