// The two forms of a run's report: readable text, and one JSON object for test benches.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/board.hpp"
#include "run/report.hpp"

namespace bp::run {

std::string hex32(uint32_t v);           // "0x" and eight lower-case digits
std::string quoted(std::string_view s);  // a JSON string

// One board access, e.g. "write lamp2      0xfffff008 0x00000002".
std::string board_line(const core::BoardAccess& a);

// The access of a bus error, e.g. "word load at 0x00001000".
std::string bus_access(const core::BusError& b);
// The mnemonic of the instruction a failure names; empty where the image holds no code.
std::string mnemonic(const Failure& f);
// One failing case, e.g. "failure: test 8 n8_slt_test src/inst/n8_slt.S:21 slt $v0, $t0, $t1
// result 0x00000000 expected 0x00000001".
void write_failure(std::ostream& out, const Failure& f);

// The lines that follow the board accesses: the fault, if any, and the verdict line.
void write_summary(std::ostream& out, const Report& r);

// Words joined by spaces on lines of at most `width` columns (a longer word stands alone), the
// first line starting with `first`, the others with `indent`.
inline constexpr size_t kTerminalColumns = 100;
void write_wrapped(std::ostream& out, const std::vector<std::string>& words,
                   const std::string& first, const std::string& indent,
                   size_t width = kTerminalColumns);

void write_json(std::ostream& out, const Report& r);
// One failure as the object of the report's "failures" list.
void write_failure_json(std::ostream& out, const Failure& f);

}  // namespace bp::run
