// Coarse genre buckets for the library browser: a free-text genre tag
// ("Pop Rock", "Hip-Hop/Rap", "Deep House") becomes one of twenty names.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace velmora::genre_map {

// One row of the matching table: the bucket and its lower-case needles.
struct Bucket {
    std::string_view name;
    std::vector<std::string_view> needles;
};

// The matching table. Rows are tried in order and the first row with a needle
// inside the genre wins, so the order decides overlaps: "pop rock" is Rock
// because Rock comes before Pop, "dancehall" is Reggae / Caribbean because
// that row comes before Dance / EDM. Every name here must also appear in
// BUCKET_ORDER.
extern const std::vector<Bucket> BUCKETS;

// The bucket of a genre that no needle matches.
inline constexpr std::string_view OTHER = "Other";

// The order in which buckets are listed to the DJ (not the matching order).
inline constexpr std::array<std::string_view, 20> BUCKET_ORDER = {
    "Pop",
    "Top 40",
    "Hip-Hop / Rap",
    "R&B / Soul",
    "Rock",
    "Indie",
    "Country",
    "Latin / Hispanic",
    "Reggae / Caribbean",
    "Disco",
    "Funk",
    "House / Electronic",
    "Dance / EDM",
    "Folk / Acoustic",
    "Jazz",
    "80s",
    "Metal / Punk",
    "Holiday",
    "World",
    "Other",
};

// The bucket of a genre text: the genre is lower-cased (Unicode), stripped
// and its white-space runs collapsed to one blank, then searched for every
// needle in table order. The whole text is matched at once, so "Rock; Pop" is
// Rock. Empty or white space only: "Other". The view refers to static storage.
std::string_view bucket_for_genre(std::string_view genre);

}  // namespace velmora::genre_map
