// The known name nearest to a mistyped one, for a "did you mean" in the reasons of usage errors.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace bp::object {

// Edits (insertions, deletions, substitutions, swaps of neighbours) that make `a` into `b`.
size_t edit_distance(std::string_view a, std::string_view b);

// The name of `known` fewest edits from `word`, when close enough to be what was meant: at most
// two edits, or a third of the word's length; the first of equals. nullopt when none is.
std::optional<std::string_view> nearest(std::string_view word,
                                        std::span<const std::string_view> known);

}  // namespace bp::object
