// Arbitrary bytes as a request body: the two body readers and the JSON
// parser behind them must neither crash nor hang, the strict reader gives an
// object or refuses, the lenient one always gives an object, and whatever
// parses nests no deeper than the limit.
#include "tests/fuzz/require.h"
#include "core/platform/json_store.h"
#include "webapp/frame/http.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace velmora;
using fuzzing::require;

namespace {

int depth_of(const json_store::Json& value) {
    if (!value.is_structured()) return 0;
    int deepest = 0;
    for (const auto& member : value) deepest = std::max(deepest, depth_of(member));
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    webapp::Request req;
    req.body.assign(reinterpret_cast<const char*>(data), size);

    const auto parsed = json_store::parse(req.body);
    if (parsed) {
        require(depth_of(*parsed) <= json_store::MAX_DEPTH, "parsed documents respect the depth limit");
        require(!json_store::nests_too_deeply(req.body), "the pre-scan agrees with the parse");
        // What the server writes back it can read again.
        const std::string dumped = webapp::json_dump(*parsed);
        require(json_store::parse(dumped).has_value(), "an answer reads back");
    }

    try {
        const auto body = webapp::strict_json_body(req);
        require(body.is_object() && parsed && parsed->is_object(), "strict bodies are the parsed object");
    } catch (const webapp::BadRequestBody&) {
        require(!parsed || !parsed->is_object(), "only non-objects are refused");
    }
    require(webapp::lenient_json_body(req).is_object(), "lenient bodies are objects");
    return 0;
}
