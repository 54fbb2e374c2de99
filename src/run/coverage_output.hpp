// The two forms of a campaign's result: a table with a summary line, and one JSON object.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "run/coverage.hpp"

namespace bp::run {

// Routine numbers with runs of three or more shortened, e.g. "8 16-20 33".
std::string routine_list(const std::vector<uint32_t>& tests);

void write_coverage_text(std::ostream& out, const Campaign& c);
void write_coverage_json(std::ostream& out, const Campaign& c);

}  // namespace bp::run
