// Edit distance with neighbour swaps, the usual shape of a typing slip.
#include "object/nearest.hpp"

#include <algorithm>
#include <vector>

namespace bp::object {

size_t edit_distance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  // Three rows: the one before the previous is needed for a swap.
  std::vector<size_t> before(m + 1), previous(m + 1), row(m + 1);
  for (size_t j = 0; j <= m; ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    row[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[m];
}

std::optional<std::string_view> nearest(std::string_view word,
                                        std::span<const std::string_view> known) {
  std::optional<std::string_view> best;
  size_t best_distance = 0;
  for (std::string_view k : known) {
    const size_t d = edit_distance(word, k);
    if (!best || d < best_distance) best = k, best_distance = d;
  }
  if (!best || best_distance == 0) return best;
  if (best_distance > std::max<size_t>(2, word.size() / 3)) return std::nullopt;
  return best;
}

}  // namespace bp::object
