// The image's DWARF data as the LLVM verifier and the GNU line lookup read it, for the default
// image and the image of every routine: one unit per module, and every source line of every
// module where its source file has it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "files/debug_data.hpp"
#include "files/sources.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"
#include "object/dwarf_write.hpp"
#include "object/elf_write.hpp"

namespace {

using namespace bp;
using test::default_elf;
using test::default_image;

// "./src/inst/n7_or.S:10" for each address, as the GNU line lookup prints it.
std::vector<std::string> addr2line(const std::string& elf, const std::vector<uint32_t>& addrs) {
  test::TempDir dir("addr2line");
  const auto list = dir.path / "addresses";
  {
    std::ofstream f(list);
    for (uint32_t a : addrs) f << std::hex << "0x" << a << "\n";
  }
  const test::ToolRun r =
      test::run_tool("mipsel-linux-gnu-addr2line -e " + elf + " < " + list.string());
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string where(const image::Module& m, std::size_t source_line) {
  return std::string(files::kCompDir) + "/" + files::source_path(m) + ":" +
         std::to_string(source_line);
}

const image::Module& module_of(int number, const image::Placement** p = nullptr) {
  const image::Linked& l = default_image().linked;
  for (std::size_t i = 0; i < l.modules.size(); ++i)
    if (l.modules[i].number == number) {
      if (p) *p = &l.placements[i];
      return l.modules[i];
    }
  throw std::runtime_error("no routine " + std::to_string(number));
}

// Every entry of a verbose .debug_info dump, in order, as one line: "DW_TAG_subprogram [3]
// name:string=n7_or_test decl_line:udata=8 ...", "[2] *" for an abbreviation with children,
// "NULL" for the end of a unit's children, "unit version=2 abbr_offset=0x0000 addr_size=4" for a
// unit header. Strings lose their quotes.
std::vector<std::string> entries(const std::string& dump) {
  const std::regex unit(R"(0x[0-9a-f]+: Compile Unit: .*version = 0x0*(\d+), )"
                        R"(abbr_offset = (0x[0-9a-f]+), addr_size = 0x0*(\d+).*)");
  const std::regex tag(R"(0x[0-9a-f]+:\s+(DW_TAG_\w+ \[\d+\]( \*)?|NULL)\s*(\(0x[0-9a-f]+\))?)");
  const std::regex attr(R"re(\s+DW_AT_(\w+) \[DW_FORM_(\w+)\]\s+\("?(.*?)"?\)\s*)re");
  std::vector<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, unit))
      out.push_back("unit version=" + m[1].str() + " abbr_offset=" + m[2].str() +
                    " addr_size=" + m[3].str());
    else if (std::regex_match(line, m, tag))
      out.push_back(m[1]);
    else if (std::regex_match(line, m, attr) && !out.empty())
      out.back() += " " + m[1].str() + ":" + m[2].str() + "=" + m[3].str();
  }
  return out;
}

// Offsets of the line-table units in a .debug_line dump, in order.
std::vector<uint32_t> line_units(const std::string& dump) {
  std::vector<uint32_t> out;
  const std::regex head(R"(debug_line\[0x([0-9a-f]+)\])");
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), head); it != std::sregex_iterator();
       ++it)
    out.push_back(static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)));
  return out;
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

std::string dump_of(const char* what, const std::string& elf) {
  const test::ToolRun d = test::run_tool(std::string("llvm-dwarfdump ") + what + " " + elf);
  EXPECT_EQ(d.status, 0) << d.out.substr(0, 2000);
  return d.out;
}

class ImageDebugData : public ::testing::TestWithParam<test::Which> {};

TEST_P(ImageDebugData, VerifiedByTheLlvmDwarfVerifier) {
  ASSERT_TRUE(test::have_tool("llvm-dwarfdump"))
      << "llvm-dwarfdump is missing (Debian package llvm)";
  const test::ToolRun v = test::run_tool("llvm-dwarfdump --verify " + test::elf_of(GetParam()));
  EXPECT_EQ(v.status, 0) << v.out.substr(v.out.size() > 3000 ? v.out.size() - 3000 : 0);
  EXPECT_NE(v.out.find("No errors."), std::string::npos);
}

// One unit per module in link order, named after its source, with the module's code range and
// its own line table; a routine's unit holds one subprogram, the routine, declared on the
// routine's first line and running to the module's end; the start-up module's unit has none.
// Pinned whole with the abbreviation and the form of every attribute: a dropped or reordered
// attribute, a wrong form, abbreviation code or children flag, or a missing NULL shows.
TEST_P(ImageDebugData, OneUnitPerModuleWithItsRoutine) {
  const image::Linked& l = test::image_of(GetParam()).linked;
  const std::string elf = test::elf_of(GetParam());
  const std::vector<uint32_t> tables = line_units(dump_of("--debug-line", elf));
  ASSERT_EQ(tables.size(), l.modules.size());
  std::vector<std::string> want;
  for (std::size_t i = 0; i < l.modules.size(); ++i) {
    const image::Module& m = l.modules[i];
    const image::Placement& p = l.placements[i];
    const std::string range =
        " low_pc:addr=" + hex(p.address) + " high_pc:addr=" + hex(p.address + p.size);
    want.push_back("unit version=2 abbr_offset=0x0000 addr_size=4");
    want.push_back(std::string("DW_TAG_compile_unit ") + (m.routine.empty() ? "[1]" : "[2] *") +
                   " stmt_list:data4=" + hex(tables[i]) + range +
                   " name:string=" + files::source_path(m) +
                   " comp_dir:string=. producer:string=bootprobe"
                   " language:data2=DW_LANG_Mips_Assembler");
    if (m.routine.empty()) continue;
    want.push_back("DW_TAG_subprogram [3] name:string=" + m.routine + " decl_file:data1=./" +
                   files::source_path(m) + " decl_line:udata=8 external:flag=0x01" + range);
    want.push_back("NULL");
  }
  EXPECT_EQ(entries(dump_of("--debug-info -v", elf)), want);
}

// The abbreviation table, pinned whole as the LLVM dumper prints it.
TEST_P(ImageDebugData, AbbreviationsPinnedWhole) {
  const std::string elf = test::elf_of(GetParam());
  const std::string unit =
      "\tDW_AT_stmt_list\tDW_FORM_data4\n\tDW_AT_low_pc\tDW_FORM_addr\n"
      "\tDW_AT_high_pc\tDW_FORM_addr\n\tDW_AT_name\tDW_FORM_string\n"
      "\tDW_AT_comp_dir\tDW_FORM_string\n\tDW_AT_producer\tDW_FORM_string\n"
      "\tDW_AT_language\tDW_FORM_data2\n\n";
  const std::string want =
      elf + ":\tfile format elf32-mips\n\n.debug_abbrev contents:\n" +
      "Abbrev table for offset: 0x00000000\n[1] DW_TAG_compile_unit\tDW_CHILDREN_no\n" + unit +
      "[2] DW_TAG_compile_unit\tDW_CHILDREN_yes\n" + unit +
      "[3] DW_TAG_subprogram\tDW_CHILDREN_no\n\tDW_AT_name\tDW_FORM_string\n"
      "\tDW_AT_decl_file\tDW_FORM_data1\n\tDW_AT_decl_line\tDW_FORM_udata\n"
      "\tDW_AT_external\tDW_FORM_flag\n\tDW_AT_low_pc\tDW_FORM_addr\n"
      "\tDW_AT_high_pc\tDW_FORM_addr\n\n";
  EXPECT_EQ(dump_of("--debug-abbrev", elf), want);
}

// Every line-program header pinned whole, as the LLVM dumper prints it: the lengths, the version,
// the program's parameters, the operand count of each of the nine standard opcodes and the one
// file entry. A wrong byte in the opcode-length table, or in a file entry's directory, time or
// length, changes no row of the table, and shows here.
TEST_P(ImageDebugData, LineProgramHeadersPinnedWhole) {
  const image::Linked& l = test::image_of(GetParam()).linked;
  const std::string elf = test::elf_of(GetParam());
  const std::string dump = dump_of("--debug-line -v", elf);
  const std::vector<uint32_t> tables = line_units(dump);
  ASSERT_EQ(tables.size(), l.modules.size());
  const auto section_end = static_cast<uint32_t>(test::section_bytes(elf, ".debug_line").size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::string name = files::source_path(l.modules[i]);
    const uint32_t end = i + 1 < tables.size() ? tables[i + 1] : section_end;
    // Parameters (5), opcode lengths (9), no directory (1), the file entry, the table's end (1).
    const uint32_t header = 5 + 9 + 1 + static_cast<uint32_t>(name.size()) + 1 + 3 + 1;
    char head[96];
    std::snprintf(head, sizeof head,
                  "debug_line[0x%08x]\nLine table prologue:\n    total_length: 0x%08x\n", tables[i],
                  end - tables[i] - 4);
    char prologue[64];
    std::snprintf(prologue, sizeof prologue, " prologue_length: 0x%08x\n", header);
    const std::string want =
        head + std::string("          format: DWARF32\n         version: 2\n") + prologue +
        " min_inst_length: 4\n default_is_stmt: 1\n       line_base: -5\n      line_range: 14\n"
        "     opcode_base: 10\n"
        "standard_opcode_lengths[DW_LNS_copy] = 0\n"
        "standard_opcode_lengths[DW_LNS_advance_pc] = 1\n"
        "standard_opcode_lengths[DW_LNS_advance_line] = 1\n"
        "standard_opcode_lengths[DW_LNS_set_file] = 1\n"
        "standard_opcode_lengths[DW_LNS_set_column] = 1\n"
        "standard_opcode_lengths[DW_LNS_negate_stmt] = 0\n"
        "standard_opcode_lengths[DW_LNS_set_basic_block] = 0\n"
        "standard_opcode_lengths[DW_LNS_const_add_pc] = 0\n"
        "standard_opcode_lengths[DW_LNS_fixed_advance_pc] = 1\n"
        "file_names[  1]:\n           name: \"" +
        name +
        "\"\n      dir_index: 0\n       mod_time: 0x00000000\n         length: 0x00000000\n\n";
    const std::size_t at = dump.find(head);
    ASSERT_NE(at, std::string::npos) << head;
    EXPECT_EQ(dump.substr(at, want.size()), want) << name;
  }
}

// The address-range sets, byte for byte: length, version, the unit's offset in .debug_info (as
// the LLVM dumper finds the units), address and segment sizes, the padding to eight bytes, the
// module's range and the closing pair of zeros. The dumpers show neither padding nor the closing
// pair; a wrong byte in either shows here.
TEST_P(ImageDebugData, AddressRangesPinnedByteForByte) {
  const image::Linked& l = test::image_of(GetParam()).linked;
  const std::string elf = test::elf_of(GetParam());
  const std::string info = dump_of("--debug-info", elf);
  std::vector<uint32_t> units;
  const std::regex unit(R"((0x[0-9a-f]+): Compile Unit:)");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), unit); it != std::sregex_iterator();
       ++it)
    units.push_back(static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)));
  ASSERT_EQ(units.size(), l.modules.size());
  std::vector<uint8_t> want;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const image::Placement& p = l.placements[i];
    object::put32(want, 28), object::put16(want, 2), object::put32(want, units[i]);
    want.push_back(4), want.push_back(0);
    for (uint32_t w : {0u, p.address, p.size, 0u, 0u}) object::put32(want, w);
  }
  EXPECT_TRUE(test::section_bytes(elf, ".debug_aranges") == want);
}

TEST_P(ImageDebugData, EveryModuleLineIsItsSourceLine) {
  // The first and the last word of every line that has instructions.
  const image::Linked& l = test::image_of(GetParam()).linked;
  std::vector<uint32_t> addrs;
  std::vector<std::string> want;
  for (std::size_t i = 0; i < l.modules.size(); ++i) {
    const image::Module& m = l.modules[i];
    for (std::size_t j = 0; j < m.lines.size(); ++j) {
      const std::size_t n = m.lines[j].instrs.size();
      if (n == 0) continue;
      for (uint32_t a : {l.placements[i].line_address[j],
                         l.placements[i].line_address[j] + 4 * static_cast<uint32_t>(n - 1)}) {
        addrs.push_back(a);
        want.push_back(where(m, image::kFirstSourceLine + j));
      }
    }
  }
  const std::vector<std::string> got = addr2line(test::elf_of(GetParam()), addrs);
  ASSERT_EQ(got.size(), addrs.size());
  int wrong = 0;
  for (std::size_t k = 0; k < got.size(); ++k)
    if (got[k] != want[k] && ++wrong <= 10)
      ADD_FAILURE() << std::hex << addrs[k] << ": " << got[k] << ", want " << want[k];
  EXPECT_EQ(wrong, 0);
}

BP_OVER_BOTH_IMAGES(ImageDebugData);

TEST(DebugData, CaseAndSetUpLinesFoundByTheirWords) {
  // Located by the words themselves, not by the module's own line bookkeeping.
  std::vector<uint32_t> addrs;
  std::vector<std::string> want;
  auto expect = [&](const image::Module& m, uint32_t a, std::size_t line) {
    addrs.push_back(a);
    want.push_back(where(m, line));
  };
  auto find = [](const image::Placement& p, uint32_t word, int nth, uint32_t mask = ~0u) {
    const image::Linked& l = default_image().linked;
    for (uint32_t a = p.address; a < p.address + p.size; a += 4)
      if ((l.text[(a - l.base) / 4] & mask) == word && nth-- == 0) return a;
    throw std::runtime_error("word not found");
  };

  // Standard routines: the entry on line 8, the clear on 9, the first case on 10 = 9 + 1.
  for (int k = 2; k <= inst::kDefaultRoutines; ++k) {
    const inst::Routine& r = inst::routine(k);
    if (r.number == 19) continue;
    const image::Placement* p = nullptr;
    const image::Module& m = module_of(r.number, &p);
    expect(m, p->address, 8);
    expect(m, p->address + 4, 9);
    expect(m, p->address + 8, 10);
  }
  // The upper-immediate routine: the step load on 10, each group's offset reset on its own line
  // ahead of its 16 cases.
  const image::Placement* lui = nullptr;
  const image::Module& n1 = module_of(1, &lui);
  const uint32_t reset = 0x24090000;          // addiu $t1, $zero, 0
  expect(n1, find(*lui, 0x3C0A0001, 0), 10);  // lui $t2, 1
  expect(n1, find(*lui, reset, 0), 11);
  expect(n1, find(*lui, reset, 0) + 4, 12);  // group 1, case 0
  expect(n1, find(*lui, reset, 1), 28);
  expect(n1, find(*lui, reset, 11), 11 + 17 * 11);
  expect(n1, find(*lui, reset, 11) + 4 + 6 * 4 * 15, 12 + 17 * 11 + 15);  // the last case
  // The jump-and-link delay-slot routine: the error-flag check on 11, case k on 11 + k.
  const image::Placement* jal_ds = nullptr;
  const image::Module& n19 = module_of(19, &jal_ds);
  const uint32_t check = find(*jal_ds, 0x16400000, 0, 0xFFFF0000);  // bnez $s2, the first one
  expect(n19, check, 11);
  expect(n19, check + 4, 12);

  const std::vector<std::string> got = addr2line(default_elf(), addrs);
  ASSERT_EQ(got.size(), addrs.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << std::hex << addrs[k];
}

// The line program's encodings at each of their bounds: a row on the unit's first word, lines
// going back and forward by as much as a special opcode holds (-5 and +8) and by one more, the
// largest special opcode (255) and one past it, a long address advance with and without a line
// advance, and a unit that ends well past its last row; the program is pinned opcode by opcode.
// The debugging entries of a unit with two subprograms, a local one declared further down and
// ending short of the unit, and of a unit with none.
TEST(DwarfBuilder, ReadBackByTheLlvmDumper) {
  using object::dwarf::Row;
  const std::vector<object::dwarf::Unit> units = {
      {"a.S",
       0x1000,
       0x1800,
       {{0x1000, 20},
        {0x1004, 3},
        {0x1008, 11},
        {0x100C, 20},
        {0x1010, 15},
        {0x1014, 9},
        {0x1058, 11},
        {0x109C, 14},
        {0x1400, 500},
        {0x1408, 501}},
       {{"a_main", 0x1000, 0x1400, 20, true}, {"a_tail", 0x1400, 0x1408, 500, false}}},
      {"b.S", 0x2000, 0x2010, {{0x2000, 8}, {0x2004, 9}}, {}},
  };
  const object::dwarf::Sections dw = object::dwarf::build(units, {"p", "/w", 0x8001});
  namespace el = object::elf;
  el::File f;
  el::Section text =
      el::section(".text", el::SHT_PROGBITS, el::SHF_ALLOC | el::SHF_EXECINSTR, 0x1000, 16);
  text.data.assign(0x1010, 0);
  auto debug = [](const char* name, std::vector<uint8_t> data) {
    el::Section s = el::section(name, el::SHT_MIPS_DWARF);
    s.data = std::move(data);
    return s;
  };
  f.sections = {text, debug(".debug_info", dw.info), debug(".debug_abbrev", dw.abbrev),
                debug(".debug_line", dw.line), debug(".debug_aranges", dw.aranges)};
  test::TempDir dir("dwarf");
  const std::string path = (dir.path / "fixture.elf").string();
  const std::vector<uint8_t> bytes = el::write(f);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  const test::ToolRun v = test::run_tool("llvm-dwarfdump --verify " + path);
  EXPECT_EQ(v.status, 0) << v.out;
  // The verbose dump: each opcode on a line of its own ("0x0000002e: 0f address += 0,  line
  // += 0"), each row under the opcode that made it.
  const std::string lines = dump_of("--debug-line -v", path);
  const std::regex row(R"(\s+0x0*([0-9a-f]+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+\d+\s+(.*))");
  const std::regex opcode(R"(0x[0-9a-f]{8}: (.*?)\s*)");
  std::vector<std::string> got, program;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      got.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    else if (std::regex_match(line, m, opcode))
      program.push_back(m[1]);
  }
  const std::vector<std::string> want = {"1000 20 is_stmt",
                                         "1004 3 is_stmt",
                                         "1008 11 is_stmt",
                                         "100c 20 is_stmt",
                                         "1010 15 is_stmt",
                                         "1014 9 is_stmt",
                                         "1058 11 is_stmt",
                                         "109c 14 is_stmt",
                                         "1400 500 is_stmt",
                                         "1408 501 is_stmt",
                                         "1800 501 is_stmt end_sequence",
                                         "2000 8 is_stmt",
                                         "2004 9 is_stmt",
                                         "2010 9 is_stmt end_sequence"};
  EXPECT_EQ(got, want) << lines;
  const std::vector<std::string> want_program = {
      "00 DW_LNE_set_address (0x00001000)",
      "03 DW_LNS_advance_line (20)",
      "0f address += 0,  line += 0",
      "03 DW_LNS_advance_line (3)",
      "1d address += 4,  line += 0",
      "25 address += 4,  line += 8",
      "03 DW_LNS_advance_line (20)",
      "1d address += 4,  line += 0",
      "18 address += 4,  line += -5",
      "03 DW_LNS_advance_line (9)",
      "1d address += 4,  line += 0",
      "ff address += 68,  line += 2",
      "02 DW_LNS_advance_pc (68)",
      "12 address += 0,  line += 3",
      "03 DW_LNS_advance_line (500)",
      "02 DW_LNS_advance_pc (868)",
      "01 DW_LNS_copy",
      "2c address += 8,  line += 1",
      "02 DW_LNS_advance_pc (1016)",
      "00 DW_LNE_end_sequence",
      "00 DW_LNE_set_address (0x00002000)",
      "16 address += 0,  line += 7",
      "1e address += 4,  line += 1",
      "02 DW_LNS_advance_pc (12)",
      "00 DW_LNE_end_sequence",
  };
  EXPECT_EQ(program, want_program) << lines;

  const std::vector<uint32_t> tables = line_units(lines);
  ASSERT_EQ(tables.size(), 2u);
  const std::string unit =
      " comp_dir:string=/w producer:string=p language:data2=DW_LANG_Mips_Assembler";
  const std::vector<std::string> want_entries = {
      "unit version=2 abbr_offset=0x0000 addr_size=4",
      "DW_TAG_compile_unit [2] * stmt_list:data4=" + hex(tables[0]) +
          " low_pc:addr=0x00001000 high_pc:addr=0x00001800 name:string=a.S" + unit,
      "DW_TAG_subprogram [3] name:string=a_main decl_file:data1=/w/a.S decl_line:udata=20 "
      "external:flag=0x01 low_pc:addr=0x00001000 high_pc:addr=0x00001400",
      "DW_TAG_subprogram [3] name:string=a_tail decl_file:data1=/w/a.S decl_line:udata=500 "
      "external:flag=0x00 low_pc:addr=0x00001400 high_pc:addr=0x00001408",
      "NULL",
      "unit version=2 abbr_offset=0x0000 addr_size=4",
      "DW_TAG_compile_unit [1] stmt_list:data4=" + hex(tables[1]) +
          " low_pc:addr=0x00002000 high_pc:addr=0x00002010 name:string=b.S" + unit,
  };
  EXPECT_EQ(entries(dump_of("--debug-info -v", path)), want_entries);
}

TEST(DwarfBuilder, RejectsRowsAndSubprogramsOutsideTheirUnitOrOutOfOrder) {
  using U = object::dwarf::Unit;
  const U bad[] = {
      {"below", 0x1000, 0x1010, {{0x0FFC, 8}}, {}},
      {"past the end", 0x1000, 0x1010, {{0x1010, 8}}, {}},
      {"backwards", 0x1000, 0x1010, {{0x1008, 8}, {0x1004, 9}}, {}},
      {"unaligned", 0x1000, 0x1010, {{0x1002, 8}}, {}},
      {"unaligned range", 0x1000, 0x1012, {}, {}},
      {"routine below", 0x1000, 0x1010, {}, {{"r", 0x0FFC, 0x1010, 8, true}}},
      {"routine past the end", 0x1000, 0x1010, {}, {{"r", 0x1000, 0x1014, 8, true}}},
      {"routine ends before it starts", 0x1000, 0x1010, {}, {{"r", 0x1008, 0x1004, 8, true}}},
  };
  for (const U& u : bad) EXPECT_THROW(object::dwarf::build({u}, {}), std::logic_error) << u.name;
}

}  // namespace
