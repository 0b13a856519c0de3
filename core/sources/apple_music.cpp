#include "core/sources/apple_music.h"

#include "core/text/text_regex.h"
#include "core/text/utf8_text.h"

#include <string>

namespace velmora::apple_music {

namespace {

constexpr std::string_view WEB_HOST = "music.apple.com";

struct LinkPatterns {
    text_regex::Regex with_slug;
    text_regex::Regex without_slug;
};

const LinkPatterns& link_patterns() {
    static const LinkPatterns patterns = [] {
        std::string host = text_regex::escape(WEB_HOST);
        return LinkPatterns{
            text_regex::Regex(host + R"(/([a-z]{2})/playlist/[^/]+/(pl\.[A-Za-z0-9_-]+))", text_regex::IGNORECASE),
            text_regex::Regex(host + R"(/([a-z]{2})/playlist/(pl\.[A-Za-z0-9_-]+))", text_regex::IGNORECASE),
        };
    }();
    return patterns;
}

}  // namespace

bool is_apple_music_url(std::string_view url) {
    std::string text = utf8_text::sanitize(url);
    std::string_view trimmed = utf8_text::strip(text);
    if (trimmed.empty() || trimmed.find(WEB_HOST) == std::string_view::npos) return false;
    const LinkPatterns& patterns = link_patterns();
    return patterns.with_slug.search(trimmed, 0, text_regex::Utf8::KNOWN_VALID) || patterns.without_slug.search(trimmed, 0, text_regex::Utf8::KNOWN_VALID);
}

}  // namespace velmora::apple_music
