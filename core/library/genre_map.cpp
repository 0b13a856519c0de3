/*
 * Turns a free-text genre into a bucket name by folding the text once and searching it for the
 * needles of a constant table. The result depends on the order of the rows, not on where in the
 * text a needle stands.
 */
#include "core/library/genre_map.h"

#include "core/text/text_util.h"

#include <string>

namespace velmora::genre_map {

// Needles match inside words too, so "synthpop" is Pop. A narrower needle must stand in an earlier
// row than a broader one it contains: "k-pop" reaches World only because that row precedes Pop.
const std::vector<Bucket> BUCKETS = {
    {"80s", {"80s"}},
    {"Holiday", {"holiday", "christmas", "xmas"}},
    {"Metal / Punk", {"metal", "punk"}},
    {"Indie", {"indie"}},
    {"Rock", {"rock"}},
    {"Hip-Hop / Rap", {"hip hop", "hip-hop", "rap", "gangsta", "conscious", "trap", "drill"}},
    {"R&B / Soul", {"r&b", "rnb", "r and b", "neo soul", "soul"}},
    {"Top 40", {"top 40", "top40"}},
    {"Country", {"country"}},
    {"Latin / Hispanic",
     {"latin", "salsa", "reggaeton", "bachata", "merengue", "cumbia", "mariachi", "mexican", "spanish", "banda",
      "hispanic", "tropical", "urbano"}},
    {"Reggae / Caribbean", {"reggae", "dancehall", "soca", "ska"}},
    {"Disco", {"disco"}},
    {"Funk", {"funk"}},
    {"House / Electronic",
     {"house", "trance", "techno", "dubstep", "drum and bass", "dnb", "drum n bass", "breakbeat", "ambient", "idm",
      "electronic", "electronica", "electro"}},
    {"Dance / EDM", {"dance", "edm"}},
    {"Jazz", {"jazz", "swing", "big band", "bebop"}},
    {"Folk / Acoustic", {"acoustic", "folk"}},
    {"World", {"world", "african", "k-pop", "j-pop", "afrobeat", "afrobeats"}},
    {"Pop", {"pop", "ballad"}},
};

std::string_view bucket_for_genre(std::string_view genre) {
    const std::string text = text_util::lower_collapsed(genre);
    if (text.empty()) return OTHER;
    // "Pop Punk" gives Metal / Punk: "punk" is found in the third row, long before "pop" is tried.
    for (const auto& bucket : BUCKETS)
        for (std::string_view needle : bucket.needles)
            if (text.find(needle) != std::string::npos) return bucket.name;
    return OTHER;
}

}  // namespace velmora::genre_map
