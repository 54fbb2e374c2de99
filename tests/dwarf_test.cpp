// The image's DWARF data as the LLVM verifier and the GNU line lookup read it: one unit per
// module, and every source line of every module where its source file has it.
#include "object/dwarf_write.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "files/debug_data.hpp"
#include "files/sources.hpp"
#include "object/elf_write.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"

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

TEST(DebugData, VerifiedByTheLlvmDwarfVerifier) {
  ASSERT_TRUE(test::have_tool("llvm-dwarfdump"))
      << "llvm-dwarfdump is missing (Debian package llvm)";
  const test::ToolRun v = test::run_tool("llvm-dwarfdump --verify " + default_elf());
  EXPECT_EQ(v.status, 0) << v.out.substr(v.out.size() > 3000 ? v.out.size() - 3000 : 0);
  EXPECT_NE(v.out.find("No errors."), std::string::npos);

  // One unit per module in link order, named after its source, with the module's code range.
  const test::ToolRun d = test::run_tool("llvm-dwarfdump --debug-info " + default_elf());
  const std::regex unit(
      R"re(DW_AT_low_pc\s+\(0x([0-9a-f]+)\)\s+DW_AT_high_pc\s+\(0x([0-9a-f]+)\)\s+)re"
      R"re(DW_AT_name\s+\("([^"]+)"\)\s+DW_AT_comp_dir\s+\("([^"]*)"\)\s+)re"
      R"re(DW_AT_producer\s+\("([^"]*)"\)\s+DW_AT_language\s+\((\w+)\))re");
  const image::Linked& l = default_image().linked;
  std::size_t i = 0;
  for (auto it = std::sregex_iterator(d.out.begin(), d.out.end(), unit);
       it != std::sregex_iterator(); ++it, ++i) {
    ASSERT_LT(i, l.modules.size());
    const std::smatch& m = *it;
    EXPECT_EQ(std::stoul(m[1], nullptr, 16), l.placements[i].address);
    EXPECT_EQ(std::stoul(m[2], nullptr, 16), l.placements[i].address + l.placements[i].size);
    EXPECT_EQ(m[3], files::source_path(l.modules[i]));
    EXPECT_EQ(m[4], ".");
    EXPECT_EQ(m[5], "bootprobe");
    EXPECT_EQ(m[6], "DW_LANG_Mips_Assembler");
  }
  EXPECT_EQ(i, 37u) << d.out.substr(0, 2000);
}

TEST(DebugData, EveryModuleLineIsItsSourceLine) {
  // The first and the last word of every line that has instructions.
  const image::Linked& l = default_image().linked;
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
  const std::vector<std::string> got = addr2line(default_elf(), addrs);
  ASSERT_EQ(got.size(), addrs.size());
  int wrong = 0;
  for (std::size_t k = 0; k < got.size(); ++k)
    if (got[k] != want[k] && ++wrong <= 10)
      ADD_FAILURE() << std::hex << addrs[k] << ": " << got[k] << ", want " << want[k];
  EXPECT_EQ(wrong, 0);
}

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
  for (const inst::Routine& r : inst::kRoutines) {
    if (r.number == 1 || r.number == 19) continue;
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
// ends well past its last row, and a row on the unit's first word.
TEST(DwarfBuilder, RowsReadBackByTheLlvmDumper) {
  using object::dwarf::Row;
  const std::vector<object::dwarf::Unit> units = {
      {"a.S", 0x1000, 0x1800, {{0x1000, 20}, {0x1004, 3}, {0x1400, 500}, {0x1408, 501}}},
      {"b.S", 0x2000, 0x2010, {{0x2000, 8}, {0x2004, 9}}},
  };
  const object::dwarf::Sections dw = object::dwarf::build(units, {"p", ".", 0x8001});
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
  const test::ToolRun d = test::run_tool("llvm-dwarfdump --debug-line " + path);
  const std::regex row(R"(0x0*([0-9a-f]+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+\d+\s+(.*))");
  std::vector<std::string> got;
  std::istringstream in(d.out);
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
  EXPECT_EQ(got, want) << d.out;
}

TEST(DwarfBuilder, RejectsRowsOutsideTheirUnitOrOutOfOrder) {
  using U = object::dwarf::Unit;
  const U bad[] = {
      {"below", 0x1000, 0x1010, {{0x0FFC, 8}}},
      {"past the end", 0x1000, 0x1010, {{0x1010, 8}}},
      {"backwards", 0x1000, 0x1010, {{0x1008, 8}, {0x1004, 9}}},
      {"unaligned", 0x1000, 0x1010, {{0x1002, 8}}},
      {"unaligned range", 0x1000, 0x1012, {}},
  };
  for (const U& u : bad) EXPECT_THROW(object::dwarf::build({u}, {}), std::logic_error) << u.name;
}

}  // namespace
