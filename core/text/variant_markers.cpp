#include "core/text/variant_markers.h"

namespace velmora::variant_markers {
namespace {

constexpr std::string_view REMIX_ROWS[] = {"(remix)", " remix)", "(mix)", "(rmx)", "vip mix", "extended mix"};

// " clean]" and " dirty]" close with a square bracket only: "(Clean Edit)" is not a
// clean version, "[Super Clean]" is.
constexpr std::string_view CLEAN_ROWS[] = {"(clean)", " clean]", "[clean]"};
constexpr std::string_view DIRTY_ROWS[] = {"(dirty)", " dirty]", "[dirty]"};

constexpr std::string_view QH_ROWS[] = {"(qh)", "(quick hit)", "(quick hitter)", " qh)", "[qh]"};

constexpr std::string_view SHORT_EDIT_ROWS[] = {
    "(short edit)", "(short version)", "(short cut)", " short edit)", "(short)", "[short edit]", "[short]"};

constexpr std::string_view DJ_EDIT_ROWS[] = {
    // Generic markers.
    "dj edit", "re-edit", "intro-clean", "intro clean", "(edit)", " edit)", "(intro)", "intro)", "[intro]",
    "[intro ", "intro]",

    // Editors and edit brands this deployment recognises: lower case, any number of
    // rows. An editor row is the name followed by " edit"; a brand row is one word.
    "kid marlowe edit",
    "dj kestrel edit",
    "[dj kestrel edit]",
    "nadia brooks edit",
    "late shift edit",
    "ozzie lane edit",
    "marco vell edit",
    "dj halvard edit",
    "lina ortiz edit",
    "two tall edit",
    "big rudi edit",
    "dj sable finch edit",
    "tempo tom edit",
    "crateworx",
    "blendpack",
};

}  // namespace

constinit const std::span<const std::string_view> REMIX_MARKERS{REMIX_ROWS};
constinit const std::span<const std::string_view> CLEAN_MARKERS{CLEAN_ROWS};
constinit const std::span<const std::string_view> DIRTY_MARKERS{DIRTY_ROWS};
constinit const std::span<const std::string_view> QH_MARKERS{QH_ROWS};
constinit const std::span<const std::string_view> SHORT_EDIT_MARKERS{SHORT_EDIT_ROWS};
constinit const std::span<const std::string_view> DJ_EDIT_MARKERS{DJ_EDIT_ROWS};

}  // namespace velmora::variant_markers
