// Deezer playlists.
#pragma once

#include <string_view>

namespace velmora::deezer {

// True when the trimmed input names the Deezer web domain ("deezer.com" at the
// start or right after "/", "." or "@", any case) and contains "/playlist/".
// Short links without "/playlist/" are no playlist links.
bool is_deezer_url(std::string_view url);

}  // namespace velmora::deezer
