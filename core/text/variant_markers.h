// The marker lists that tell what kind of version a file is (DJ edit, quick hit,
// short edit, remix, clean, dirty). Each row is a lower-case plain substring; the
// leading blanks and the brackets are part of the row. A list "hits" a lower-cased
// text when any of its rows occurs in it anywhere (no word boundaries). Only the
// variant classifier in normalize reads them; config re-exports them.
#pragma once

#include <span>
#include <string_view>

namespace velmora::variant_markers {

extern const std::span<const std::string_view> REMIX_MARKERS;
extern const std::span<const std::string_view> CLEAN_MARKERS;
extern const std::span<const std::string_view> DIRTY_MARKERS;
extern const std::span<const std::string_view> QH_MARKERS;
extern const std::span<const std::string_view> SHORT_EDIT_MARKERS;
// Generic edit markers followed by the editor and brand rows of this deployment;
// row order does not matter.
extern const std::span<const std::string_view> DJ_EDIT_MARKERS;

}  // namespace velmora::variant_markers
