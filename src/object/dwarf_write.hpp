// DWARF version 2 debugging sections built from (address, line) rows and named code ranges: one
// compilation unit with a subprogram entry per routine, one line table and one address range per
// unit. Like the ELF writer it knows nothing of instructions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/dwarf_records.hpp"

namespace bp::object::dwarf {

// A row of a line table: the instruction at `address` starts source line `line`; it holds up to
// the next row's address (or the unit's end).
struct Row {
  uint32_t address = 0;
  uint32_t line = 0;
};

// A routine of a unit: the code range [low_pc, high_pc) named `name`, declared on `line` of the
// unit's source file; `external` when its symbol is global.
struct Subprogram {
  std::string name;
  uint32_t low_pc = 0;
  uint32_t high_pc = 0;
  uint32_t line = 0;
  bool external = false;
};

// One compilation unit: a source file and the code range [low_pc, high_pc) assembled from it.
struct Unit {
  std::string name;  // the source file, relative to the compilation directory
  uint32_t low_pc = 0;
  uint32_t high_pc = 0;
  std::vector<Row> rows;                // ascending addresses inside the range
  std::vector<Subprogram> subprograms;  // inside the range, any order
};

// What every unit of one program shares.
struct Producer {
  std::string producer;
  std::string comp_dir;
  uint16_t language = DW_LANG_Mips_Assembler;
};

struct Sections {
  std::vector<uint8_t> info, abbrev, line, aranges;
};

// Throws std::logic_error for a row or a subprogram outside its unit, rows out of address order,
// or an address that is not a multiple of 4: the line tables count addresses in instruction words.
Sections build(const std::vector<Unit>& units, const Producer& producer);

}  // namespace bp::object::dwarf
