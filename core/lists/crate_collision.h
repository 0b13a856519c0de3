// Crate names against the crates Serato already has. Names compare with white
// space removed at both ends and Unicode full case folding ("Friday ",
// "FRIDAY" and "friday" are one name; so are "Straße" and "STRASSE").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::crate_collision {

// The comparison form of a crate name: stripped, then case-folded. Invalid
// UTF-8 is replaced first.
std::string fold(std::string_view name);

// `name` + " (Set)", else " (Set 2)", " (Set 3)", ... : the first that folds
// to none of `existing` (compared in folded form; empty names ignored).
std::string _suggest_non_colliding_name(std::string_view name, const std::vector<std::string>& existing);

// Whether a crate of that name exists in Serato's library now: the suggested
// free name when it does, nullopt when it does not, when the name is empty,
// or when Serato's library cannot be read (the check cannot be made; the
// crate writer's refusal to replace a file remains the last guard).
std::optional<std::string> check(std::string_view name);

}  // namespace velmora::crate_collision
