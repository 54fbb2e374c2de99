// The cases a routine keeps when the image is built with at most N cases a routine: taken in turn
// from the segments of its set (random, zero operands, edge values and the like), each from the
// front, so that every segment keeps a case once N reaches the number of segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bp::vectors {

// Indices of the kept records, in set order, of a set whose segments have these sizes, in order.
// Each segment keeps a prefix of itself. Without a limit every record is kept.
std::vector<std::size_t> kept_cases(std::span<const std::size_t> segment_sizes,
                                    std::optional<uint32_t> limit);

// The kept records themselves.
template <class Record>
std::vector<Record> keep_cases(const std::vector<Record>& records,
                               std::span<const std::size_t> segment_sizes,
                               std::optional<uint32_t> limit) {
  if (!limit) return records;
  std::vector<Record> out;
  for (std::size_t i : kept_cases(segment_sizes, limit)) out.push_back(records.at(i));
  return out;
}

}  // namespace bp::vectors
