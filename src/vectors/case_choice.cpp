// Choosing the cases a routine keeps.
#include "vectors/case_choice.hpp"

#include <algorithm>

namespace bp::vectors {

std::vector<std::size_t> kept_cases(std::span<const std::size_t> sizes,
                                    std::optional<uint32_t> limit) {
  std::size_t total = 0;
  for (std::size_t n : sizes) total += n;
  const std::size_t want = limit ? std::min<std::size_t>(*limit, total) : total;
  // Round by round, the next case of every segment that has one left.
  std::vector<std::size_t> taken(sizes.size(), 0);
  for (std::size_t kept = 0; kept < want;)
    for (std::size_t s = 0; s < sizes.size() && kept < want; ++s)
      if (taken[s] < sizes[s]) ++taken[s], ++kept;
  std::vector<std::size_t> out;
  out.reserve(want);
  std::size_t first = 0;
  for (std::size_t s = 0; s < sizes.size(); first += sizes[s], ++s)
    for (std::size_t i = 0; i < taken[s]; ++i) out.push_back(first + i);
  return out;
}

}  // namespace bp::vectors
