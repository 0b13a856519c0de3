// Apple Music playlists.
#pragma once

#include <string_view>

namespace velmora::apple_music {

// True when the trimmed input is an Apple Music playlist link:
// "music.apple.com/{two-letter storefront}/playlist/[{slug}/]pl.{id}", any
// case, anything after the id (a query) ignored. A bare "pl." id is no link.
bool is_apple_music_url(std::string_view url);

}  // namespace velmora::apple_music
