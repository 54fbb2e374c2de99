// Which cases a routine keeps under --cases N: every segment in turn, each from its front, in set
// order; all of them without a limit or with one at least the set's size.
#include "vectors/case_choice.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bp::vectors {
namespace {

TEST(CaseChoice, EverySegmentInTurnEachFromItsFront) {
  const struct {
    std::vector<std::size_t> sizes;
    std::optional<uint32_t> limit;
    std::vector<std::size_t> kept;
  } rows[] = {
      // An ALU set: random 3, B zero 2, A zero 2, all zero 1.
      {{3, 2, 2, 1}, 1, {0}},
      {{3, 2, 2, 1}, 2, {0, 3}},
      {{3, 2, 2, 1}, 4, {0, 3, 5, 7}},
      {{3, 2, 2, 1}, 5, {0, 1, 3, 5, 7}},
      {{3, 2, 2, 1}, 7, {0, 1, 3, 4, 5, 6, 7}},
      {{3, 2, 2, 1}, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{3, 2, 2, 1}, 100, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{3, 2, 2, 1}, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7}},
      // An empty segment is passed over; one segment keeps its first cases.
      {{0, 2, 1}, 2, {0, 2}},
      {{26}, 3, {0, 1, 2}},
  };
  for (const auto& r : rows) {
    std::string what;
    for (std::size_t s : r.sizes) what += std::to_string(s) + " ";
    what += r.limit ? std::to_string(*r.limit) : "all";
    EXPECT_EQ(kept_cases(r.sizes, r.limit), r.kept) << what;
  }
  const std::vector<char> records = {'a', 'b', 'c', 'd', 'e'};
  const std::size_t sizes[] = {3, 2};
  EXPECT_EQ(keep_cases(records, sizes, 3), (std::vector<char>{'a', 'b', 'd'}));
  EXPECT_EQ(keep_cases(records, sizes, std::nullopt), records);
}

}  // namespace
}  // namespace bp::vectors
