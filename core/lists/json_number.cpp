#include "core/lists/json_number.h"

#include "core/text/text_util.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velmora::json_number {

namespace {

constexpr auto INT_MAX64 = std::numeric_limits<std::int64_t>::max();
constexpr auto INT_MIN64 = std::numeric_limits<std::int64_t>::min();

std::int64_t saturated(double value) {
    // 2^63 is exact as a double; everything at or beyond it is held at the ends.
    constexpr double LIMIT = 9223372036854775808.0;
    if (value >= LIMIT) return INT_MAX64;
    if (value <= -LIMIT) return INT_MIN64;
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

std::optional<double> number_from_text(std::string_view text) {
    text = text_util::strip(text);
    // from_chars takes a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range values come back as an error; they are not finite either way.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> to_int(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            return number > static_cast<std::uint64_t>(INT_MAX64) ? INT_MAX64 : static_cast<std::int64_t>(number);
        }
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (std::isnan(number)) return std::nullopt;
            return saturated(number);
        }
        case Json::value_t::string: return text_util::saturated_integer(value.get_ref<const std::string&>());
        default: return std::nullopt;
    }
}

std::optional<double> to_finite(const Json& value) {
    std::optional<double> number;
    if (value.is_boolean())
        number = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_number())
        number = value.get<double>();
    else if (value.is_string())
        number = number_from_text(value.get_ref<const std::string&>());
    if (number && !std::isfinite(*number)) return std::nullopt;
    return number;
}

bool is_integer(const Json& value) { return value.is_boolean() || value.is_number_integer(); }

}  // namespace velmora::json_number
