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

// Every entry of a .debug_info dump, in order, as one line: "DW_TAG_subprogram name=n7_or_test
// decl_line=8 ...", "NULL" for the end of a unit's children, "unit version=2 addr_size=4" for a
// unit header. Strings lose their quotes.
std::vector<std::string> entries(const std::string& dump) {
  const std::regex unit(
      R"(0x[0-9a-f]+: Compile Unit: .*version = 0x0*(\d+).*addr_size = 0x0*(\d+).*)");
  const std::regex tag(R"(0x[0-9a-f]+:\s+(DW_TAG_\w+|NULL)\s*)");
  const std::regex attr(R"re(\s+DW_AT_(\w+)\s+\("?(.*?)"?\)\s*)re");
  std::vector<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, unit))
      out.push_back("unit version=" + m[1].str() + " addr_size=" + m[2].str());
    else if (std::regex_match(line, m, tag))
      out.push_back(m[1]);
    else if (std::regex_match(line, m, attr) && !out.empty())
      out.back() += " " + m[1].str() + "=" + m[2].str();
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
// Pinned whole: a dropped or reordered attribute, a wrong form or a missing NULL shows.
TEST_P(ImageDebugData, OneUnitPerModuleWithItsRoutine) {
  const image::Linked& l = test::image_of(GetParam()).linked;
  const std::string elf = test::elf_of(GetParam());
  const std::vector<uint32_t> tables = line_units(dump_of("--debug-line", elf));
  ASSERT_EQ(tables.size(), l.modules.size());
  std::vector<std::string> want;
  for (std::size_t i = 0; i < l.modules.size(); ++i) {
    const image::Module& m = l.modules[i];
    const image::Placement& p = l.placements[i];
    const std::string range = " low_pc=" + hex(p.address) + " high_pc=" + hex(p.address + p.size);
    want.push_back("unit version=2 addr_size=4");
    want.push_back("DW_TAG_compile_unit stmt_list=" + hex(tables[i]) + range +
                   " name=" + files::source_path(m) +
                   " comp_dir=. producer=bootprobe language=DW_LANG_Mips_Assembler");
    if (m.routine.empty()) continue;
    want.push_back("DW_TAG_subprogram name=" + m.routine + " decl_file=./" + files::source_path(m) +
                   " decl_line=8 external=0x01" + range);
    want.push_back("NULL");
  }
  EXPECT_EQ(entries(dump_of("--debug-info", elf)), want);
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

// The line program's rarer encodings: a line going back, a long address advance, a unit that
// ends well past its last row, and a row on the unit's first word. The debugging entries of a
// unit with two subprograms, a local one declared further down and ending short of the unit, and
// of a unit with none.
TEST(DwarfBuilder, ReadBackByTheLlvmDumper) {
  using object::dwarf::Row;
  const std::vector<object::dwarf::Unit> units = {
      {"a.S",
       0x1000,
       0x1800,
       {{0x1000, 20}, {0x1004, 3}, {0x1400, 500}, {0x1408, 501}},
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
  const std::string lines = dump_of("--debug-line", path);
  const std::regex row(R"(0x0*([0-9a-f]+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+\d+\s+(.*))");
  std::vector<std::string> got;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      got.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
  }
  const std::vector<std::string> want = {"1000 20 is_stmt",
                                         "1004 3 is_stmt",
                                         "1400 500 is_stmt",
                                         "1408 501 is_stmt",
                                         "1800 501 is_stmt end_sequence",
                                         "2000 8 is_stmt",
                                         "2004 9 is_stmt",
                                         "2010 9 is_stmt end_sequence"};
  EXPECT_EQ(got, want) << lines;

  const std::vector<uint32_t> tables = line_units(lines);
  ASSERT_EQ(tables.size(), 2u);
  const std::string unit = " comp_dir=/w producer=p language=DW_LANG_Mips_Assembler";
  const std::vector<std::string> want_entries = {
      "unit version=2 addr_size=4",
      "DW_TAG_compile_unit stmt_list=" + hex(tables[0]) +
          " low_pc=0x00001000 high_pc=0x00001800 name=a.S" + unit,
      "DW_TAG_subprogram name=a_main decl_file=/w/a.S decl_line=20 external=0x01 "
      "low_pc=0x00001000 high_pc=0x00001400",
      "DW_TAG_subprogram name=a_tail decl_file=/w/a.S decl_line=500 external=0x00 "
      "low_pc=0x00001400 high_pc=0x00001408",
      "NULL",
      "unit version=2 addr_size=4",
      "DW_TAG_compile_unit stmt_list=" + hex(tables[1]) +
          " low_pc=0x00002000 high_pc=0x00002010 name=b.S" + unit,
  };
  EXPECT_EQ(entries(dump_of("--debug-info", path)), want_entries);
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
