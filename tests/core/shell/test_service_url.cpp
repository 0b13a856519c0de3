// Which addresses of the product's services the program agrees to use.
#include "core/shell/service_url.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velmora;

TEST(ServiceUrl, PlainTextOnlyToThisMachine) {
    struct Case {
        std::string url;
        bool allowed;  // as the address of a service
        bool link;     // as a link offered to the DJ
    };
    const std::vector<Case> cases = {
        {"https://updates.example.org", true, true},
        {"HTTPS://Updates.Example.org/v1/", true, true},
        {"http://127.0.0.1:9000/hook", true, true},
        {"http://localhost:9000", true, true},
        {"http://LOCALHOST", true, true},
        {"http://[::1]:9000/hook", true, true},
        {"http://example.org/hook", false, true},
        {"http://127.0.0.1.example.org/", false, true},
        {"http://localhost@example.org/", false, false},
        {"http://example.org\\@127.0.0.1/", false, true},
        {"http://[::1", false, false},
        {"https:///path", false, false},
        {"ftp://127.0.0.1/", false, false},
        {"javascript:alert(1)", false, false},
        {"127.0.0.1:9000", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(service_url::allowed(c.url), c.allowed);
        EXPECT_EQ(service_url::is_web_address(c.url), c.link);
    }
}
