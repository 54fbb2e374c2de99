// Reading line tables back: the default image's (every line of every module where its source
// has it), those the GNU assembler writes for our sources and small ones, a version 5 table in
// the forms GNU does not write, and malformed tables and section headers, each refused with a
// reason.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "files/sources.hpp"
#include "image_files.hpp"
#include "object/dwarf_write.hpp"
#include "object/elf_sections.hpp"
#include "object/elf_write.hpp"
#include "run/source_map.hpp"

namespace bp::test {
namespace {

TEST(LineTable, DefaultImageLinesAreTheModuleLines) {
  const files::Output& out = default_image();
  auto table = object::line_table_of_elf(out.elf);
  ASSERT_TRUE(table) << table.error();
  const image::Linked& l = out.linked;
  size_t checked = 0;
  for (size_t m = 0; m < l.modules.size(); ++m) {
    const image::Module& mod = l.modules[m];
    const std::string file = files::source_path(mod);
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
  const files::Output& out = default_image();
  const core::Image img = core::load_elf(out.elf).value();
  const run::SourceMap map(img, object::LineTable{});
  const object::Symbol* slt = img.find("n8_slt_test");
  ASSERT_NE(slt, nullptr);
  EXPECT_EQ(map.place(slt->value + 0x2c).text(slt->value + 0x2c), "n8_slt_test+0x2c");
  EXPECT_EQ(map.place(slt->value).text(slt->value), "n8_slt_test");
  const uint32_t wait = img.find("wait_1s")->value;
  EXPECT_EQ(map.place(wait + 8).text(wait + 8), "wait_1s+0x8");
  EXPECT_EQ(map.place(0x1000).text(0x1000), "0x00001000");
  EXPECT_EQ(map.instruction(slt->value), "addiu $s0,$s0,1");
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `source` in the folder `from` (by default the slt routine's source as `bootprobe build` writes
// it), assembled and linked at the reset vector by the GNU tools with the given DWARF version.
std::filesystem::path gnu_elf(const TempDir& dir, const std::string& version,
                              const std::filesystem::path& from = default_image_dir(),
                              const std::string& source = "src/inst/n8_slt.S") {
  const std::string obj = (dir.path / "gnu.o").string(), elf = (dir.path / "gnu.elf").string();
  const ToolRun as = run_tool("cd '" + from.string() + "' && mipsel-linux-gnu-as -mips1 --gdwarf-" +
                              version + " -o '" + obj + "' " + source);
  EXPECT_EQ(as.status, 0) << as.out;
  const ToolRun ld = run_tool("mipsel-linux-gnu-ld -N -Ttext=0xbfc00000 -e 0xbfc00000 -o '" + elf +
                              "' '" + obj + "'");
  EXPECT_EQ(ld.status, 0) << ld.out;
  return elf;
}

TEST(LineTable, ReadsWhatTheGnuAssemblerWritesFromOurSource) {
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as")) << "binutils-mipsel-linux-gnu is missing";
  const image::Linked& l = default_image().linked;
  size_t m = 0;
  while (l.modules[m].number != 8) ++m;
  const image::Placement& p = l.placements[m];
  for (const std::string version : {"2", "3", "4", "5"}) {
    SCOPED_TRACE("--gdwarf-" + version);
    const TempDir dir("gnu-line-" + version);
    auto t = object::line_table_of_elf(file_bytes(gnu_elf(dir, version)));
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

// "bfc00004 6 src/main.S" for each address range of the one unit of a linked file, as the LLVM
// dumper decodes it: a row holds the code up to the next one, and a file named by number is its
// entry of the unit's file table, joined to its directory unless that is the compilation's own.
std::vector<std::string> dumped_ranges(const std::filesystem::path& elf) {
  const ToolRun d = run_tool("llvm-dwarfdump --debug-line '" + elf.string() + "'");
  EXPECT_EQ(d.status, 0) << d.out;
  const std::regex dir(R"re(include_directories\[\s*(\d+)\] = "(.*)")re");
  const std::regex file(R"(file_names\[\s*(\d+)\]:)"), name(R"re(\s*name: "(.*)")re");
  const std::regex dir_index(R"(\s*dir_index: (\d+))");
  const std::regex row(R"(0x0*([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s+\d+\s+\d+\s+(.*))");
  std::map<unsigned, std::string> dirs, names;
  std::map<unsigned, unsigned> file_dirs;
  struct Row {
    std::string address;
    uint64_t at = 0;
    std::string line;
    unsigned file = 0;
    bool end = false;
  };
  std::vector<Row> rows;
  unsigned current = 0;
  std::istringstream in(d.out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, dir)) dirs[std::stoul(m[1])] = m[2];
    if (std::regex_match(text, m, file)) current = std::stoul(m[1]);
    if (std::regex_match(text, m, name)) names[current] = m[1];
    if (std::regex_match(text, m, dir_index)) file_dirs[current] = std::stoul(m[1]);
    if (std::regex_match(text, m, row))
      rows.push_back({m[1], std::stoull(m[1], nullptr, 16), m[2], unsigned(std::stoul(m[3])),
                      m[4].str().find("end_sequence") != std::string::npos});
  }
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const Row& r = rows[i];
    if (r.end || rows[i + 1].at <= r.at) continue;
    const unsigned dir_of = file_dirs[r.file];
    const std::string path = dir_of == 0 ? names[r.file] : dirs[dir_of] + "/" + names[r.file];
    out.push_back(r.address + " " + r.line + " " + path);
  }
  return out;
}

std::vector<std::string> our_ranges(const object::LineTable& t) {
  std::vector<std::string> out;
  for (const object::LineTable::Range& r : t.ranges()) {
    char b[16];
    std::snprintf(b, sizeof b, "%x ", r.address);
    std::string row = b;
    row += std::to_string(r.line) + " " + t.files()[r.file];
    out.push_back(row);
  }
  return out;
}

// Two files in two folders: the assembler's own rows across an included file, and rows given by
// .file and .loc with an MD5 for every file. In version 5 the primary file is file 0 and the
// program names it as file 1, so a file number read one off names the wrong file.
TEST(LineTable, Dwarf5TablesOfTheGnuAssemblerReadAsTheLlvmDumperReadsThem) {
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as")) << "binutils-mipsel-linux-gnu is missing";
  ASSERT_TRUE(have_tool("llvm-dwarfdump")) << "llvm-dwarfdump is missing (Debian package llvm)";
  const char* body = "\taddiu $3,$3,2\n\taddiu $4,$4,3\n";
  std::string files;
  for (const char* f :
       {"0 \"/comp\" \"src/main.S\"", "1 \"src/main.S\"", "2 \"src/inc/body.inc\""}) {
    files += "\t.file ";
    files += f;
    files += " md5 0x00112233445566778899aabbccddeeff\n";
  }
  const std::pair<const char*, std::string> sources[] = {
      {"included file",
       "\t.text\n\t.set noreorder\nf:\n\taddiu $2,$2,1\n\t.include \"src/inc/body.inc\"\n"
       "\tjr $31\n\tnop\n"},
      {"file and loc directives",
       files + "\t.text\n\t.set noreorder\n\t.loc 1 4\n\taddiu $2,$2,1\n\t.loc 2 1\n"
               "\taddiu $3,$3,2\n\t.loc 2 2\n\taddiu $4,$4,3\n\t.loc 1 6\n\tjr $31\n\tnop\n"},
  };
  for (const auto& [what, main] : sources) {
    SCOPED_TRACE(what);
    const TempDir dir("gnu-dwarf5");
    std::filesystem::create_directories(dir.path / "src/inc");
    std::ofstream(dir.path / "src/main.S") << main;
    std::ofstream(dir.path / "src/inc/body.inc") << body;
    const std::filesystem::path elf = gnu_elf(dir, "5", dir.path, "src/main.S");
    auto t = object::line_table_of_elf(file_bytes(elf));
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t.value().files(), (std::vector<std::string>{"", "src/main.S", "src/inc/body.inc"}));
    const std::vector<std::string> want = dumped_ranges(elf);
    EXPECT_GE(want.size(), 4u);
    EXPECT_EQ(our_ranges(t.value()), want);
    const auto included = t.value().find(0xBFC00004);
    ASSERT_TRUE(included);
    EXPECT_EQ(included->file, "src/inc/body.inc");
  }
}

// A one-unit table as the image writer makes it: rows at 0x1000 (line 8), 0x1008 (line 9).
std::vector<uint8_t> small_table() {
  object::dwarf::Unit u{"a.S", 0x1000, 0x1010, {{0x1000, 8}, {0x1008, 9}}, {}};
  return object::dwarf::build({u}, {"test", ".", object::dwarf::DW_LANG_Mips_Assembler}).line;
}

void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A version 5 unit in forms GNU as does not write: directories named from .debug_line_str with a
// vendor number beside each, files named from .debug_str with a vendor string, a two-byte
// directory number, a block for the time, eight bytes of size and an MD5. Rows: 0x1000 line 8
// of file 0 ("a.S", in the compilation directory), 0x1008 line 2 of file 1 ("inc/b.inc"), the
// end at 0x1010.
struct Dwarf5Table {
  std::vector<uint8_t> line;
  std::vector<uint8_t> line_str, str;
  // Where the malformed cases spoil it.
  size_t address_size = 0, header_length = 0, dir_path_form = 0, second_dir_name = 0, md5_form = 0,
         file_count = 0, first_file_name = 0;

  object::LineStrings strings() const { return {line_str, str}; }
};

Dwarf5Table dwarf5_table(bool dwarf64 = false) {
  Dwarf5Table t;
  const std::string_view line_str("/comp\0inc\0", 10), str("a.S\0b.inc\0", 10);
  t.line_str.assign(line_str.begin(), line_str.end());
  t.str.assign(str.begin(), str.end());
  std::vector<uint8_t>& b = t.line;
  auto put = [&](uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto uleb = [&](uint64_t v) {
    do {
      b.push_back(static_cast<uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
      v >>= 7;
    } while (v);
  };
  auto patch = [&](size_t at, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const unsigned offset = dwarf64 ? 8 : 4;
  if (dwarf64) put(0xFFFFFFFFu, 4);
  const size_t unit_length = b.size();
  put(0, offset);
  put(5, 2);
  t.address_size = b.size();
  put(4, 1), put(0, 1);
  t.header_length = b.size();
  put(0, offset);
  const size_t header = b.size();
  for (const uint8_t v : {1, 1, 1, 0xFB, 14, 13}) b.push_back(v);  // line base -5, opcode base 13
  for (const uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) b.push_back(n);
  // Directories: path (line_strp), a vendor number (udata).
  b.push_back(2), uleb(1), t.dir_path_form = b.size(), uleb(0x1F), uleb(0x2001), uleb(0x0F);
  uleb(2);
  put(0, offset), uleb(300);
  t.second_dir_name = b.size(), put(6, offset), uleb(5);
  // Files: path (strp), a vendor string, directory (data2), time (block), size (data8), MD5.
  b.push_back(6), uleb(1), uleb(0x0E), uleb(0x2002), uleb(0x08), uleb(2), uleb(0x05);
  uleb(3), uleb(0x09), uleb(4), uleb(0x07), uleb(5), t.md5_form = b.size(), uleb(0x1E);
  t.file_count = b.size(), uleb(2);
  t.first_file_name = b.size(), put(0, offset), b.push_back('x'), b.push_back(0), put(0, 2);
  uleb(3), put(0xABCDEF, 3), put(1234, 8), put(0x55, 8), put(0xAA, 8);
  put(4, offset), b.push_back(0), put(1, 2), uleb(0), put(99, 8), put(~0ull, 8), put(~0ull, 8);
  patch(t.header_length, b.size() - header, offset);
  // set_address 0x1000; file 0, line 8, copy; 8 bytes on; file 1, line 2, copy; 8 bytes on; end.
  for (const uint8_t v :
       {0, 5, 2, 0x00, 0x10, 0, 0, 4, 0, 3, 7, 1, 2, 8, 4, 1, 3, 0x7A, 1, 2, 8, 0, 1, 1})
    b.push_back(v);
  patch(unit_length, b.size() - unit_length - offset, offset);
  return t;
}

// The same table read from its sections and from an ELF file that holds them.
TEST(LineTable, Dwarf5FormsAndStringSections) {
  for (const bool dwarf64 : {false, true}) {
    SCOPED_TRACE(dwarf64 ? "64-bit DWARF" : "32-bit DWARF");
    const Dwarf5Table v5 = dwarf5_table(dwarf64);
    namespace el = object::elf;
    el::File f;
    for (const auto& [name, data] :
         {std::pair{".debug_line", &v5.line}, std::pair{".debug_line_str", &v5.line_str},
          std::pair{".debug_str", &v5.str}}) {
      f.sections.push_back(el::section(name, el::SHT_MIPS_DWARF));
      f.sections.back().data = *data;
    }
    for (auto t : {object::read_line_table(v5.line, v5.strings()),
                   object::line_table_of_elf(el::write(f))}) {
      ASSERT_TRUE(t) << t.error();
      EXPECT_EQ(t.value().files(), (std::vector<std::string>{"", "a.S", "inc/b.inc"}));
      EXPECT_EQ(our_ranges(t.value()),
                (std::vector<std::string>{"1000 8 a.S", "1008 2 inc/b.inc"}));
    }
  }
  // Names from a string section the caller did not give.
  auto t = object::read_line_table(dwarf5_table().line);
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("name at offset 0x0 past the end of .debug_line_str"), std::string::npos)
      << t.error();
}

TEST(LineTable, SmallTableRows) {
  auto t = object::read_line_table(small_table());
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t.value().find(0x1004)->line, 8u);
  EXPECT_EQ(t.value().find(0x100C)->line, 9u);
  EXPECT_EQ(t.value().find(0x1000)->file, "a.S");
  EXPECT_FALSE(t.value().find(0x0FFC));
  EXPECT_FALSE(t.value().find(0x1010));
  EXPECT_TRUE(object::read_line_table({}).value().empty());
}

TEST(LineTable, MalformedTablesAreRefused) {
  // Offsets in a DWARF 2 unit: length 0, version 4, header length 6, line range 13, opcode base
  // 14; the program ends with the three bytes of end_sequence. The DWARF 5 cases spoil the
  // table of dwarf5_table, where it marks.
  const Dwarf5Table v5 = dwarf5_table();
  constexpr bool kDwarf5 = true;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* reason;
    bool dwarf5 = false;
  };
  const std::vector<Case> cases = {
      {"truncated header", [](auto& b) { b.resize(12), set32(b, 0, 8), set32(b, 6, 2); },
       "truncated line table header"},
      {"cut inside the length", [](auto& b) { b.resize(3); }, "truncated unit length"},
      {"unit length past the end", [](auto& b) { set32(b, 0, uint32_t(b.size())); },
       "unit length past the end"},
      {"reserved unit length", [](auto& b) { set32(b, 0, 0xFFFFFFF5u); }, "reserved unit length"},
      {"version 1", [](auto& b) { set16(b, 4, 1); }, "unsupported line table version 1"},
      {"version 6", [](auto& b) { set16(b, 4, 6); }, "unsupported line table version 6"},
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
      {"v5 address size 0", [&](auto& b) { b[v5.address_size] = 0; }, "address size of 0", kDwarf5},
      {"v5 unknown form", [&](auto& b) { b[v5.md5_form] = 0x7F; },
       "unknown form 0x7f in the file name entry format", kDwarf5},
      {"v5 path in a number form", [&](auto& b) { b[v5.dir_path_form] = 0x0F; },
       "path of form 0xf in the directory entry format", kDwarf5},
      {"v5 name at the end of .debug_line_str", [&](auto& b) { set32(b, v5.second_dir_name, 10); },
       "name at offset 0xa past the end of .debug_line_str", kDwarf5},
      {"v5 name far past .debug_str", [&](auto& b) { set32(b, v5.first_file_name, 0xFFFFFFF0u); },
       "name at offset 0xfffffff0 past the end of .debug_str", kDwarf5},
      {"v5 one file more than the header holds", [&](auto& b) { b[v5.file_count] = 3; },
       "truncated file name table", kDwarf5},
      {"v5 header cut inside the directories",
       [&](auto& b) { set32(b, v5.header_length, uint32_t(v5.second_dir_name + 2 - 12)); },
       "truncated directory table", kDwarf5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = c.dwarf5 ? v5.line : small_table();
    ASSERT_TRUE(object::read_line_table(b, v5.strings()));
    c.spoil(b);
    auto t = object::read_line_table(b, v5.strings());
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().find(c.reason), std::string::npos) << t.error();
  }
}

TEST(ElfSections, ReadsTheDefaultImageAndRefusesBadHeaders) {
  const std::vector<uint8_t>& elf = default_image().elf;
  auto s = object::read_sections(elf);
  ASSERT_TRUE(s) << s.error();
  std::vector<std::string> names;
  for (const object::SectionHeader& h : s.value()) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".data", ".debug_aranges", ".pdr",
                                             ".debug_line", ".debug_info", ".debug_abbrev",
                                             ".bootprobe.cases", ".shstrtab", ".symtab",
                                             ".strtab"}));
  EXPECT_EQ(s.value()[1].addr, 0xBFC00000u);
  EXPECT_EQ(s.value()[1].offset, 0x10000u);
  EXPECT_TRUE(object::section_bytes(elf, ".nothing").value().empty());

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
    auto r = object::line_table_of_elf(b);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace bp::test
