#include "core/platform/fs_util.h"
#include "core/platform/json_store.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// `levels` arrays, one inside the other, around a 1.
std::string nested_arrays(int levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

}  // namespace

TEST(JsonParse, RefusesMalformedAndTooDeepTextAndKeepsTheRest) {
    struct Case {
        std::string text;
        bool parsed;
        const char* why;
    };
    const std::vector<Case> cases = {
        {R"({"a":[1,{"b":null}]})", true, "an ordinary document"},
        {nested_arrays(json_store::MAX_DEPTH), true, "exactly the deepest nesting allowed"},
        {nested_arrays(json_store::MAX_DEPTH + 1), false, "one level too deep"},
        {"{\"genre\":" + nested_arrays(100000) + "}", false, "a hostile body: no stack overflow"},
        {R"({"a":)", false, "cut short"},
        {"", false, "empty"},
        {"[1] trailing", false, "text after the document"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_store::parse(c.text).has_value(), c.parsed) << c.why;
}

TEST(JsonParse, AStoreNestedTooDeeplyReadsAsEmptyAndIsLeftAlone) {
    testkit::TempHome home;
    const fs::path store = home.app_dir() / "cache" / "store.json";
    const std::string deep = "{\"x\":" + nested_arrays(100000) + "}";
    testkit::write_text(store, deep);
    EXPECT_EQ(json_store::read_object(store), json_store::Json::object());
    EXPECT_EQ(fs_util::read_file(store).value(), deep);
}
