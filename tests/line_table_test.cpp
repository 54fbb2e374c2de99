// Reading line tables back: the default image's (every line of every module where its source
// has it), one the GNU assembler writes for a small source, and malformed tables and section
// headers, each refused with a reason.
#include "core/line_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "build/sources.hpp"
#include "core/elf_sections.hpp"
#include "image/dwarf.hpp"
#include "image_files.hpp"

namespace bp::test {
namespace {

TEST(LineTable, DefaultImageLinesAreTheModuleLines) {
  const build::Output& out = default_image();
  auto table = core::line_table_of_elf(out.elf);
  ASSERT_TRUE(table) << table.error();
  const image::Linked& l = out.linked;
  size_t checked = 0;
  for (size_t m = 0; m < l.modules.size(); ++m) {
    const image::Module& mod = l.modules[m];
    const std::string file = build::source_path(mod);
    for (size_t j = 0; j < mod.lines.size(); ++j) {
      const size_t n = mod.lines[j].instrs.size();
      if (n == 0) continue;
      // The first and the last word of the line.
      for (const uint32_t a : {l.placements[m].line_address[j],
                               l.placements[m].line_address[j] + 4 * uint32_t(n - 1)}) {
        const auto at = table.value().find(a);
        ASSERT_TRUE(at) << file << " line " << j;
        EXPECT_EQ(at->file, file);
        EXPECT_EQ(at->line, image::kFirstSourceLine + j);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 2u * 36 * 190);
  // Case 3 of the slt routine, on line 12 of its source.
  size_t slt = 0;
  while (l.modules[slt].number != 8) ++slt;
  const auto case3 =
      table.value().find(l.placements[slt].line_address[12 - image::kFirstSourceLine]);
  ASSERT_TRUE(case3);
  EXPECT_EQ(case3->file, "src/inst/n8_slt.S");
  EXPECT_EQ(case3->line, 12u);
  // The fill between modules and the closing record belong to no line.
  size_t filled = 0;
  while (l.placements[filled].size % 16 == 0) ++filled;
  EXPECT_FALSE(table.value().find(l.placements[filled].address + l.placements[filled].size));
  EXPECT_FALSE(table.value().find(out.closing_record));
}

TEST(LineTable, SymbolsPlaceAnImageWithoutTable) {
  const build::Output& out = default_image();
  const core::Image img = core::load_elf(out.elf).value();
  const core::SourceMap map(img, core::LineTable{});
  const core::Symbol* slt = img.find("n8_slt_test");
  ASSERT_NE(slt, nullptr);
  EXPECT_EQ(map.place(slt->value + 0x2c).text(slt->value + 0x2c), "n8_slt_test+0x2c");
  EXPECT_EQ(map.place(slt->value).text(slt->value), "n8_slt_test");
  const uint32_t wait = img.find("wait_1s")->value;
  EXPECT_EQ(map.place(wait + 8).text(wait + 8), "wait_1s+0x8");
  EXPECT_EQ(map.place(0x1000).text(0x1000), "0x00001000");
  EXPECT_EQ(map.instruction(slt->value), "addiu $s0,$s0,1");
}

// The slt routine's source as `bootprobe build` writes it, assembled and linked at the reset
// vector by the GNU tools with the given DWARF version.
std::vector<uint8_t> gnu_image(const TempDir& dir, const std::string& version) {
  const std::string obj = (dir.path / "n8.o").string(), elf = (dir.path / "n8.elf").string();
  const ToolRun as =
      run_tool("cd '" + default_image_dir().string() + "' && mipsel-linux-gnu-as -mips1 --gdwarf-" +
               version + " -o '" + obj + "' src/inst/n8_slt.S");
  EXPECT_EQ(as.status, 0) << as.out;
  const ToolRun ld = run_tool("mipsel-linux-gnu-ld -N -Ttext=0xbfc00000 -e 0xbfc00000 -o '" + elf +
                              "' '" + obj + "'");
  EXPECT_EQ(ld.status, 0) << ld.out;
  std::ifstream in(elf, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LineTable, ReadsWhatTheGnuAssemblerWritesFromOurSource) {
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as")) << "binutils-mipsel-linux-gnu is missing";
  const image::Linked& l = default_image().linked;
  size_t m = 0;
  while (l.modules[m].number != 8) ++m;
  const image::Placement& p = l.placements[m];
  for (const std::string version : {"2", "3", "4"}) {
    SCOPED_TRACE("--gdwarf-" + version);
    const TempDir dir("gnu-line-" + version);
    auto t = core::line_table_of_elf(gnu_image(dir, version));
    ASSERT_TRUE(t) << t.error();
    for (size_t j = 0; j < l.modules[m].lines.size(); ++j) {
      const size_t n = l.modules[m].lines[j].instrs.size();
      if (n == 0) continue;
      // GNU as gives every instruction a row; the last word of a case line is its delay slot.
      const uint32_t first = 0xBFC00000 + (p.line_address[j] - p.address);
      for (const uint32_t a : {first, first + 4 * uint32_t(n - 1)}) {
        const auto at = t.value().find(a);
        ASSERT_TRUE(at) << std::hex << a;
        EXPECT_EQ(at->file, "src/inst/n8_slt.S");
        EXPECT_EQ(at->line, image::kFirstSourceLine + j);
      }
    }
    EXPECT_FALSE(t.value().find(0xBFC00000 + p.size));
  }
}

// A one-unit table as the image writer makes it: rows at 0x1000 (line 8), 0x1008 (line 9).
std::vector<uint8_t> small_table() {
  image::dwarf::Unit u{"a.S", 0x1000, 0x1010, {{0x1000, 8}, {0x1008, 9}}};
  return image::dwarf::build({u}, {"test", ".", image::dwarf::DW_LANG_Mips_Assembler}).line;
}

void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(LineTable, SmallTableRows) {
  auto t = core::read_line_table(small_table());
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t.value().find(0x1004)->line, 8u);
  EXPECT_EQ(t.value().find(0x100C)->line, 9u);
  EXPECT_EQ(t.value().find(0x1000)->file, "a.S");
  EXPECT_FALSE(t.value().find(0x0FFC));
  EXPECT_FALSE(t.value().find(0x1010));
  EXPECT_TRUE(core::read_line_table({}).value().empty());
}

TEST(LineTable, MalformedTablesAreRefused) {
  // Offsets in a DWARF 2 unit: length 0, version 4, header length 6, line range 13, opcode base
  // 14; the program ends with the three bytes of end_sequence.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"truncated header", [](auto& b) { b.resize(12), set32(b, 0, 8), set32(b, 6, 2); },
       "truncated line table header"},
      {"cut inside the length", [](auto& b) { b.resize(3); }, "truncated unit length"},
      {"unit length past the end", [](auto& b) { set32(b, 0, uint32_t(b.size())); },
       "unit length past the end"},
      {"reserved unit length", [](auto& b) { set32(b, 0, 0xFFFFFFF5u); }, "reserved unit length"},
      {"version 1", [](auto& b) { set16(b, 4, 1); }, "unsupported line table version 1"},
      {"version 5", [](auto& b) { set16(b, 4, 5); }, "unsupported line table version 5"},
      {"header length past the end", [](auto& b) { set32(b, 6, 0x10000); },
       "header length past the end"},
      {"line range 0", [](auto& b) { b[13] = 0; }, "line range of 0"},
      {"extended opcode past the end",
       [](auto& b) { b.resize(b.size() - 1), set32(b, 0, uint32_t(b.size() - 4)); },
       "extended opcode past the end"},
      {"operand past the end",
       [](auto& b) {
         b.resize(b.size() - 3), b.push_back(2), b.push_back(0x80);  // advance_pc, cut uleb
         set32(b, 0, uint32_t(b.size() - 4));
       },
       "operand past the end"},
      {"no end of sequence",
       [](auto& b) { b.resize(b.size() - 3), set32(b, 0, uint32_t(b.size() - 4)); },
       "ends inside a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = small_table();
    ASSERT_TRUE(core::read_line_table(b));
    c.spoil(b);
    auto t = core::read_line_table(b);
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().find(c.reason), std::string::npos) << t.error();
  }
}

TEST(ElfSections, ReadsTheDefaultImageAndRefusesBadHeaders) {
  const std::vector<uint8_t>& elf = default_image().elf;
  auto s = core::read_sections(elf);
  ASSERT_TRUE(s) << s.error();
  std::vector<std::string> names;
  for (const core::SectionHeader& h : s.value()) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".data", ".debug_aranges", ".pdr",
                                             ".debug_line", ".debug_info", ".debug_abbrev",
                                             ".shstrtab", ".symtab", ".strtab"}));
  EXPECT_EQ(s.value()[1].addr, 0xBFC00000u);
  EXPECT_EQ(s.value()[1].offset, 0x10000u);
  EXPECT_TRUE(core::section_bytes(elf, ".nothing").value().empty());

  const uint32_t shoff = 0x20, shentsize = 0x2E, shnum = 0x30, shstrndx = 0x32;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"not ELF", [](auto& b) { b[0] = 0; }, "not an ELF file"},
      {"64-bit", [](auto& b) { b[4] = 2; }, "not a 32-bit"},
      {"truncated", [](auto& b) { b.resize(40); }, "truncated ELF header"},
      {"headers past the end", [&](auto& b) { set32(b, shoff, uint32_t(b.size() - 8)); },
       "section headers past the end"},
      {"count past the end", [&](auto& b) { set16(b, shnum, 0xFFFF); },
       "section headers past the end"},
      {"small entries", [&](auto& b) { set16(b, shentsize, 8); }, "entries too small"},
      {"name table index", [&](auto& b) { set16(b, shstrndx, 200); }, "index out of range"},
      {"name outside the table",
       [&](auto& b) {
         const uint32_t at = b[shoff] | b[shoff + 1] << 8 | b[shoff + 2] << 16 | b[shoff + 3] << 24;
         set32(b, at + 40, 0x7FFFFFFF);  // name of section 1
       },
       "section name outside"},
      {"section past the end",
       [&](auto& b) {
         const uint32_t at = b[shoff] | b[shoff + 1] << 8 | b[shoff + 2] << 16 | b[shoff + 3] << 24;
         set32(b, at + 5 * 40 + 16, 0xFFFFFFF0u);  // offset of .debug_line
       },
       ".debug_line lies past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = elf;
    c.spoil(b);
    auto r = core::line_table_of_elf(b);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace bp::test
