// The two forms of a campaign's result: a table for a 100-column terminal with the missed faults
// grouped by instruction and a summary line, and one JSON object with every list in full.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "run/coverage.hpp"

namespace bp::run {

// Numbers with runs of three or more shortened, "1-4,6,8-36". A list longer than `width` keeps
// as many as fit and ends in "+N", the N numbers not shown.
std::string number_list(const std::vector<uint32_t>& values, size_t width = std::string::npos);

// A run's outcome as the table shows it: "caught", "caught (exception-loop)", "missed", ...
std::string outcome_text(const FaultRun& r);
// The first failure in a few words: its place and instruction, and what ended the run there; or
// the reason a diagnosed run has none.
std::string failure_text(const FaultRun& r);

void write_coverage_text(std::ostream& out, const Campaign& c);
void write_coverage_json(std::ostream& out, const Campaign& c);

}  // namespace bp::run
