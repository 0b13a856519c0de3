#include "core/sources/service_json.h"

#include <limits>

namespace velmora::service_json {

const Json& member(const Json& object, const char* key) {
    static const Json NONE;
    if (!object.is_object()) return NONE;
    auto it = object.find(key);
    return it == object.end() ? NONE : *it;
}

std::string text_at(const Json& object, const char* key) {
    const Json& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::int64_t integer_at(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (value.is_number_unsigned()) {
        const auto big = value.get<std::uint64_t>();
        constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
        return big > static_cast<std::uint64_t>(MAX) ? MAX : static_cast<std::int64_t>(big);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The cast is undefined outside the range, so the ends are taken first.
        if (number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (number <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    return 0;
}

std::string id_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    return {};
}

}  // namespace velmora::service_json
