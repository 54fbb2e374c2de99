// Reading a routine list and placing its modules.
#include "inst/selection.hpp"

#include <algorithm>
#include <charconv>
#include <climits>

#include "inst/catalogue.hpp"

namespace bp::inst {

namespace {

// Fills the list in ascending order, the order link_order's binary search needs and is_default's
// comparison relies on.
Selection range(int first, int last) {
  Selection s;
  for (int k = first; k <= last; ++k) s.numbers.push_back(k);
  return s;
}

// A routine number written in decimal digits alone, or nullopt; digits past any routine read as
// INT_MAX, so that they are named as a number out of range.
std::optional<int> number_of(std::string_view t) {
  // The digit check comes first because from_chars takes a leading minus and stops quietly at the
  // first stray character: "12x" would read as 12.
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars leaves v untouched on overflow, so without this line an overlong number would read
  // as 0.
  if (ec == std::errc::result_out_of_range) return INT_MAX;
  return v;
}

std::string quoted(std::string_view item) {
  std::string q(1, '\'');
  q += item;
  q += '\'';
  return q;
}

// Adds the routines `item` names to `into`; a reason when it names none.
std::optional<std::string> add_item(std::string_view item, std::vector<bool>& into) {
  // Marks flags without checking bounds, so callers test both ends with `known` first. Marking a
  // routine twice changes nothing, which is how overlapping items merge.
  auto add = [&](int first, int last) {
    for (int k = first; k <= last; ++k) into[k] = true;
  };
  auto known = [](int k) { return k >= 1 && k <= kRoutineCount; };
  const std::string bounds = " (the routines are 1 to " + std::to_string(kRoutineCount) + ")";
  if (item.empty()) return std::string("an empty item");
  if (item == "default") return add(1, kDefaultRoutines), std::nullopt;
  if (item == "all") return add(1, kRoutineCount), std::nullopt;
  if (const auto k = number_of(item)) {
    if (!known(*k)) return "no routine " + quoted(item) + bounds;
    return add(*k, *k), std::nullopt;
  }
  // Splits at the first dash. With "1-2-3" the right half "2-3" is not a number, so the item falls
  // through to the name search and its error.
  if (const std::size_t dash = item.find('-'); dash != std::string_view::npos) {
    const auto first = number_of(item.substr(0, dash)), last = number_of(item.substr(dash + 1));
    if (first && last) {
      if (!known(*first) || !known(*last)) return "range " + quoted(item) + " leaves" + bounds;
      if (*first > *last) return "range " + quoted(item) + " runs backwards";
      return add(*first, *last), std::nullopt;
    }
  }
  // The search runs through all rows without stopping at a match, since several routines can share
  // a mnemonic.
  bool named = false;
  for (const Routine& r : kRoutines)
    if (r.mnemonic == item) into[r.number] = named = true;
  if (named) return std::nullopt;
  return quoted(item) +
         " is not a routine number, a range, an instruction with a routine, default or all";
}

}  // namespace

bool Selection::is_default() const { return *this == default_tests(); }

bool Selection::handler() const {
  return std::any_of(numbers.begin(), numbers.end(), [](int k) { return routine(k).handler; });
}

bool Selection::directed() const {
  return std::any_of(numbers.begin(), numbers.end(),
                     [](int k) { return k > kInstructionRoutines; });
}

std::string Selection::text() const { return object::number_list(numbers); }

Selection default_tests() { return range(1, kDefaultRoutines); }
Selection all_tests() { return range(1, kRoutineCount); }

SelectionRead read_tests(std::string_view list) {
  // Indexed by routine number, with slot 0 unused.
  std::vector<bool> chosen(kRoutineCount + 1, false);
  for (std::size_t at = 0;;) {
    // Without a further comma, find gives npos and min turns it into the list's end. An empty list
    // or a trailing comma, as in "1,", yields an empty item, which add_item rejects; a successful
    // read therefore selects at least one routine.
    const std::size_t comma = std::min(list.find(',', at), list.size());
    if (auto why = add_item(list.substr(at, comma - at), chosen))
      return {std::nullopt, "--tests: " + *why};
    if (comma == list.size()) break;
    at = comma + 1;
  }
  // Scanning the flags upward sorts the result and drops repeats: "40,2,1,2" gives 1, 2, 40.
  Selection s;
  for (int k = 1; k <= kRoutineCount; ++k)
    if (chosen[k]) s.numbers.push_back(k);
  return {s, {}};
}

Selection tests_of(const object::BuildOptions& build) {
  return build.tests ? Selection{*build.tests} : default_tests();
}
std::optional<std::vector<int>> tests_option(const Selection& s) {
  if (s.is_default()) return std::nullopt;
  return s.numbers;
}

std::vector<int> link_order(const Selection& s) {
  // Requires s.numbers in ascending order; in an unsorted list the search could miss a selected
  // routine and leave its module out.
  auto selected = [&](int k) { return std::binary_search(s.numbers.begin(), s.numbers.end(), k); };
  std::vector<int> order;
  for (int k : kLinkOrder)
    if (selected(k)) order.push_back(k);
  // Takes up only numbers above kDefaultRoutines, so kLinkOrder must hold none of those, or a
  // module would be listed twice.
  for (int k : s.numbers)
    if (k > kDefaultRoutines) order.push_back(k);
  return order;
}

}  // namespace bp::inst
