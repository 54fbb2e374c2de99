// DWARF 2 compilation units with their routines, line tables and address ranges.
#include "object/dwarf_write.hpp"

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "object/bytes.hpp"
#include "object/dwarf_records.hpp"

namespace bp::object::dwarf {

namespace {

using Bytes = std::vector<uint8_t>;

void uleb(Bytes& b, uint32_t v) {
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v != 0) byte |= 0x80;
    b.push_back(byte);
  } while (v != 0);
}

void sleb(Bytes& b, int32_t v) {
  for (;;) {
    const uint8_t byte = v & 0x7F;
    v >>= 7;  // arithmetic shift
    if ((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40))) {
      b.push_back(byte);
      return;
    }
    b.push_back(byte | 0x80);
  }
}

void cstr(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// The abbreviations: a unit without routines, a unit with them, and a routine.
constexpr uint8_t kLeafUnitAbbrev = 1, kUnitAbbrev = 2, kSubprogramAbbrev = 3;
// The one file of a unit's line table.
constexpr uint8_t kUnitFile = 1;

void abbreviation(Bytes& b, uint8_t code, uint8_t tag, uint8_t children,
                  std::initializer_list<std::pair<uint8_t, uint8_t>> attrs) {
  uleb(b, code);
  uleb(b, tag);
  b.push_back(children);
  for (const auto& [at, form] : attrs) uleb(b, at), uleb(b, form);
  b.push_back(0), b.push_back(0);
}

Bytes abbreviations() {
  const std::initializer_list<std::pair<uint8_t, uint8_t>> unit = {
      {DW_AT_stmt_list, DW_FORM_data4}, {DW_AT_low_pc, DW_FORM_addr},
      {DW_AT_high_pc, DW_FORM_addr},    {DW_AT_name, DW_FORM_string},
      {DW_AT_comp_dir, DW_FORM_string}, {DW_AT_producer, DW_FORM_string},
      {DW_AT_language, DW_FORM_data2},
  };
  Bytes b;
  abbreviation(b, kLeafUnitAbbrev, DW_TAG_compile_unit, DW_CHILDREN_no, unit);
  abbreviation(b, kUnitAbbrev, DW_TAG_compile_unit, DW_CHILDREN_yes, unit);
  abbreviation(b, kSubprogramAbbrev, DW_TAG_subprogram, DW_CHILDREN_no,
               {{DW_AT_name, DW_FORM_string},
                {DW_AT_decl_file, DW_FORM_data1},
                {DW_AT_decl_line, DW_FORM_udata},
                {DW_AT_external, DW_FORM_flag},
                {DW_AT_low_pc, DW_FORM_addr},
                {DW_AT_high_pc, DW_FORM_addr}});
  b.push_back(0);  // end of the table
  return b;
}

// Line program parameters: every instruction is one 4-byte word.
constexpr uint8_t kMinInstLength = 4;
constexpr int8_t kLineBase = -5;
constexpr uint8_t kLineRange = 14;
constexpr uint8_t kOpcodeBase = 10;  // DWARF 2 has nine standard opcodes
// Every row starts a statement; the standard opcodes take the operands DWARF 2 gives them.
const LineProgramHeader kLineHeader{
    kMinInstLength, 1, 1, kLineBase, kLineRange, kOpcodeBase, {0, 1, 1, 1, 1, 0, 0, 0, 1}};

void check(bool ok, const Unit& u, const char* what) {
  if (!ok) throw std::logic_error("debugging data of " + u.name + ": " + what);
}

// One row: the new address and line relative to the state machine's, in the shortest encoding.
void advance(Bytes& b, uint32_t words, int32_t lines) {
  if (lines < kLineBase || lines >= kLineBase + kLineRange) {
    b.push_back(DW_LNS_advance_line);
    sleb(b, lines);
    lines = 0;
  }
  const uint32_t special =
      static_cast<uint32_t>(lines - kLineBase) + kLineRange * words + kOpcodeBase;
  if (special <= 255) {
    b.push_back(static_cast<uint8_t>(special));
    return;
  }
  b.push_back(DW_LNS_advance_pc);
  uleb(b, words);
  if (lines == 0) {
    b.push_back(DW_LNS_copy);
  } else {
    b.push_back(static_cast<uint8_t>(lines - kLineBase + kOpcodeBase));
  }
}

void line_table(Bytes& b, const Unit& u) {
  const std::size_t start = b.size();
  put32(b, 0);  // unit length, set below
  put16(b, 2);
  const std::size_t header_length_at = b.size();
  put32(b, 0);
  kLineHeader.put(b, 2);
  b.push_back(0);  // no include directories: the file name is relative to the unit's directory
  cstr(b, u.name);
  uleb(b, 0), uleb(b, 0), uleb(b, 0);  // directory, modification time, length
  b.push_back(0);
  set32(b, header_length_at, static_cast<uint32_t>(b.size() - header_length_at - 4));

  b.push_back(0), uleb(b, 5), b.push_back(DW_LNE_set_address);
  put32(b, u.low_pc);
  uint32_t address = u.low_pc;
  int32_t line = 1;
  for (const Row& r : u.rows) {
    check(r.address >= address && r.address < u.high_pc, u, "row outside the unit or out of order");
    check(r.address % kMinInstLength == 0, u, "row address not word-aligned");
    advance(b, (r.address - address) / kMinInstLength, static_cast<int32_t>(r.line) - line);
    address = r.address;
    line = static_cast<int32_t>(r.line);
  }
  if (u.high_pc != address) {
    b.push_back(DW_LNS_advance_pc);
    uleb(b, (u.high_pc - address) / kMinInstLength);
  }
  b.push_back(0), uleb(b, 1), b.push_back(DW_LNE_end_sequence);
  set32(b, start, static_cast<uint32_t>(b.size() - start - 4));
}

void compile_unit(Bytes& b, const Unit& u, const Producer& p, uint32_t line_offset) {
  const std::size_t start = b.size();
  put32(b, 0);
  put16(b, 2);
  put32(b, 0);  // the one abbreviation table
  b.push_back(4);
  uleb(b, u.subprograms.empty() ? kLeafUnitAbbrev : kUnitAbbrev);
  put32(b, line_offset);
  put32(b, u.low_pc);
  put32(b, u.high_pc);
  cstr(b, u.name);
  cstr(b, p.comp_dir);
  cstr(b, p.producer);
  put16(b, p.language);
  if (!u.subprograms.empty()) {
    for (const Subprogram& s : u.subprograms) {
      uleb(b, kSubprogramAbbrev);
      cstr(b, s.name);
      b.push_back(kUnitFile);
      uleb(b, s.line);
      b.push_back(s.external ? 1 : 0);
      put32(b, s.low_pc);
      put32(b, s.high_pc);
    }
    b.push_back(0);  // end of the unit's children
  }
  set32(b, start, static_cast<uint32_t>(b.size() - start - 4));
}

void address_ranges(Bytes& b, const Unit& u, uint32_t info_offset) {
  const std::size_t start = b.size();
  put32(b, 0);
  put16(b, 2);
  put32(b, info_offset);
  b.push_back(4);  // address size
  b.push_back(0);  // segment size
  put32(b, 0);     // pads the header to a multiple of twice the address size
  put32(b, u.low_pc);
  put32(b, u.high_pc - u.low_pc);
  put32(b, 0), put32(b, 0);
  set32(b, start, static_cast<uint32_t>(b.size() - start - 4));
}

}  // namespace

Sections build(const std::vector<Unit>& units, const Producer& producer) {
  Sections s;
  s.abbrev = abbreviations();
  for (const Unit& u : units) {
    check(
        u.low_pc <= u.high_pc && u.low_pc % kMinInstLength == 0 && u.high_pc % kMinInstLength == 0,
        u, "code range not word-aligned");
    for (const Subprogram& sub : u.subprograms)
      check(u.low_pc <= sub.low_pc && sub.low_pc <= sub.high_pc && sub.high_pc <= u.high_pc, u,
            "subprogram outside the unit");
    const auto line_offset = static_cast<uint32_t>(s.line.size());
    const auto info_offset = static_cast<uint32_t>(s.info.size());
    line_table(s.line, u);
    compile_unit(s.info, u, producer, line_offset);
    address_ranges(s.aranges, u, info_offset);
  }
  return s;
}

}  // namespace bp::object::dwarf
