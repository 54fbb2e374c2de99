// The DWARF numbers and line-program header fields that the writer puts and the line-table reader
// takes: one definition of each for both directions.
#pragma once

#include <cstdint>
#include <vector>

#include "object/bytes.hpp"

namespace bp::object::dwarf {

inline constexpr uint16_t DW_LANG_Mips_Assembler = 0x8001;

// Tags, attributes and forms of the debugging information entries.
inline constexpr uint8_t DW_TAG_compile_unit = 0x11, DW_TAG_subprogram = 0x2E;
inline constexpr uint8_t DW_CHILDREN_no = 0, DW_CHILDREN_yes = 1;
inline constexpr uint8_t DW_AT_name = 0x03, DW_AT_stmt_list = 0x10, DW_AT_low_pc = 0x11,
                         DW_AT_high_pc = 0x12, DW_AT_language = 0x13, DW_AT_comp_dir = 0x1B,
                         DW_AT_producer = 0x25, DW_AT_decl_file = 0x3A, DW_AT_decl_line = 0x3B,
                         DW_AT_external = 0x3F;
inline constexpr uint8_t DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04,
                         DW_FORM_data2 = 0x05, DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07,
                         DW_FORM_string = 0x08, DW_FORM_block = 0x09, DW_FORM_block1 = 0x0a,
                         DW_FORM_data1 = 0x0b, DW_FORM_flag = 0x0c, DW_FORM_strp = 0x0e,
                         DW_FORM_udata = 0x0f, DW_FORM_strx = 0x1a, DW_FORM_data16 = 0x1e,
                         DW_FORM_line_strp = 0x1f, DW_FORM_strx1 = 0x25, DW_FORM_strx2 = 0x26,
                         DW_FORM_strx3 = 0x27, DW_FORM_strx4 = 0x28;

// Line-program opcodes: standard, extended, and the content types of version 5 entry formats.
inline constexpr uint8_t DW_LNS_copy = 1, DW_LNS_advance_pc = 2, DW_LNS_advance_line = 3,
                         DW_LNS_set_file = 4, DW_LNS_set_column = 5, DW_LNS_negate_stmt = 6,
                         DW_LNS_set_basic_block = 7, DW_LNS_const_add_pc = 8,
                         DW_LNS_fixed_advance_pc = 9, DW_LNS_set_prologue_end = 10,
                         DW_LNS_set_epilogue_begin = 11, DW_LNS_set_isa = 12;
inline constexpr uint8_t DW_LNE_end_sequence = 1, DW_LNE_set_address = 2, DW_LNE_define_file = 3;
inline constexpr uint64_t DW_LNCT_path = 1, DW_LNCT_directory_index = 2;

// The fields of a line-program header between its header length and its directory table, in
// file order; `max_ops` exists from version 4 on, and `standard_lengths` holds one count of
// operands for each standard opcode below `opcode_base`.
struct LineProgramHeader {
  uint8_t min_inst_length = 1;
  uint8_t max_ops = 1;
  uint8_t default_is_stmt = 1;
  int8_t line_base = 0;
  uint8_t line_range = 1;
  uint8_t opcode_base = 1;
  std::vector<uint8_t> standard_lengths;

  void put(std::vector<uint8_t>& b, uint16_t version) const {
    b.push_back(min_inst_length);
    if (version >= 4) b.push_back(max_ops);
    b.push_back(default_is_stmt);
    b.push_back(static_cast<uint8_t>(line_base));
    b.push_back(line_range);
    b.push_back(opcode_base);
    b.insert(b.end(), standard_lengths.begin(), standard_lengths.end());
  }
  // The fixed fields; the reader checks them before it reads the lengths they imply.
  void read_fixed(ByteCursor& c, uint16_t version) {
    min_inst_length = c.u8();
    if (version >= 4) max_ops = c.u8();
    default_is_stmt = c.u8();
    line_base = static_cast<int8_t>(c.u8());
    line_range = c.u8();
    opcode_base = c.u8();
  }
  void read_lengths(ByteCursor& c) {
    standard_lengths.clear();
    for (unsigned i = 1; i < opcode_base; ++i) standard_lengths.push_back(c.u8());
  }
};

}  // namespace bp::object::dwarf
