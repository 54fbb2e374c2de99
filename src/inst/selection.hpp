// The routines an image holds: `bootprobe build --tests LIST`, read into test numbers, and the
// order their modules are placed in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "object/build_options.hpp"

namespace bp::inst {

struct Selection {
  std::vector<int> numbers;  // in test-number order, each once; never empty

  bool operator==(const Selection&) const = default;
  bool is_default() const;  // routines 1 to 36, the default image
  bool handler() const;     // some routine takes exceptions on purpose
  bool directed() const;    // some routine after those of one instruction each
  // The numbers as the shortest list that selects them again: "1-36,40,62-66".
  std::string text() const;
};

Selection default_tests();  // 1 to 36
Selection all_tests();      // every routine

// A comma-separated list of routine numbers, ranges ("1-20"), instruction names (every routine
// named after the instruction: "beq" is 4 and 16) and the words `default` and `all`. An item it
// does not understand is named in `error`.
struct SelectionRead {
  std::optional<Selection> tests;
  std::string error;
};
SelectionRead read_tests(std::string_view list);

// The routines of an image built with `build`, and the option that chooses `s` (none for the
// default image's routines, so that its options stay the defaults).
Selection tests_of(const object::BuildOptions& build);
std::optional<std::vector<int>> tests_option(const Selection& s);

// The selected routines' test numbers in link order: the default image's order for routines 1
// to 36, then the others in test-number order.
std::vector<int> link_order(const Selection& s);

}  // namespace bp::inst
