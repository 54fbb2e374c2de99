// The image file as independent tools read it back: header, segments, sections, symbol table and
// procedure descriptors; the module layout and the closing register-information record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <regex>
#include <sstream>

#include "files/debug_data.hpp"
#include "files/reginfo.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"
#include "isa/isa.hpp"
#include "object/dwarf_write.hpp"
#include "object/elf_write.hpp"
#include "start/start.hpp"

namespace {

using namespace bp;
using test::default_elf;
using test::default_image;

uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

std::string readelf(const std::string& opts) {
  if (!test::have_tool("mipsel-linux-gnu-readelf"))
    ADD_FAILURE()
        << "mipsel-linux-gnu-readelf is missing (Debian package binutils-mipsel-linux-gnu)";
  const test::ToolRun r =
      test::run_tool("mipsel-linux-gnu-readelf -W " + opts + " " + default_elf());
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

std::vector<std::smatch> rows(const std::string& text, const std::regex& re) {
  static std::vector<std::string> keep;  // the matches point into their line
  std::vector<std::smatch> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    keep.push_back(line);
    std::smatch m;
    if (std::regex_match(keep.back(), m, re)) out.push_back(m);
  }
  return out;
}

uint32_t text_end() { return default_image().linked.end(); }

uintmax_t elf_size() { return std::filesystem::file_size(default_elf()); }

constexpr int kSections = 12;  // the null section and the eleven of the image

// The header pinned whole, as the GNU reader prints it: a wrong byte of the identification, a
// version, a size or a count of headers, or a section header table anywhere but at the end of the
// file, shows here.
TEST(ImageElf, HeaderAndSegments) {
  const std::string shoff = std::to_string(elf_size() - kSections * 40);
  EXPECT_EQ(readelf("-h"),
            "ELF Header:\n"
            "  Magic:   7f 45 4c 46 01 01 01 00 00 00 00 00 00 00 00 00 \n"
            "  Class:                             ELF32\n"
            "  Data:                              2's complement, little endian\n"
            "  Version:                           1 (current)\n"
            "  OS/ABI:                            UNIX - System V\n"
            "  ABI Version:                       0\n"
            "  Type:                              EXEC (Executable file)\n"
            "  Machine:                           MIPS R3000\n"
            "  Version:                           0x1\n"
            "  Entry point address:               0xbfc00000\n"
            "  Start of program headers:          52 (bytes into file)\n"
            "  Start of section headers:          " +
                shoff +
                " (bytes into file)\n"
                "  Flags:                             0x1001, noreorder, o32, mips1\n"
                "  Size of this header:               52 (bytes)\n"
                "  Size of program headers:           32 (bytes)\n"
                "  Number of program headers:         2\n"
                "  Size of section headers:           40 (bytes)\n"
                "  Number of section headers:         12\n"
                "  Section header string table index: 9\n");

  const auto segs = rows(readelf("-l"), std::regex(R"(\s*LOAD\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+)"
                                                   R"((0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+)"
                                                   R"((0x[0-9a-f]+)\s+(.{3})\s+(0x[0-9a-f]+)\s*)"));
  ASSERT_EQ(segs.size(), 2u);
  const uint32_t code = text_end() - files::kTextBase;
  struct Want {
    uint32_t offset, vaddr, paddr, size;
    std::string flags;
  };
  const Want want[] = {
      {0x10000, 0xBFC00000, 0xBFC00000, code, "R E"},
      // the next 64 KiB boundary in the file; stored right behind the code in boot memory
      {(0x10000 + code + 0xFFFF) & ~0xFFFFu, 0x80000000, text_end(), 0x10, "RW "},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hex(segs[i][1]), want[i].offset);
    EXPECT_EQ(hex(segs[i][2]), want[i].vaddr);
    EXPECT_EQ(hex(segs[i][3]), want[i].paddr);
    EXPECT_EQ(hex(segs[i][4]), want[i].size);
    EXPECT_EQ(hex(segs[i][5]), want[i].size);
    EXPECT_EQ(segs[i][6], want[i].flags);
    EXPECT_EQ(hex(segs[i][7]), 0x10000u);
  }
}

// A row of the symbol table as the GNU reader prints it.
struct SymRow {
  int num;
  uint32_t value, size;
  std::string type, bind, vis, ndx, name;
};
std::vector<SymRow> symbol_rows() {
  std::vector<SymRow> out;
  for (const auto& m :
       rows(readelf("-s"), std::regex(R"(\s*(\d+): ([0-9a-f]{8})\s+(\d+) (\w+)\s+(\w+)\s+(\w+)\s+)"
                                      R"((\w+) ?(\S*))")))
    out.push_back({std::stoi(m[1]), hex(m[2]), static_cast<uint32_t>(std::stoul(m[3])), m[4], m[5],
                   m[6], m[7], m[8]});
  return out;
}
std::string row_text(const SymRow& s) {
  std::ostringstream o;
  o << s.num << ' ' << std::hex << std::setw(8) << std::setfill('0') << s.value << ' ' << std::dec
    << s.size << ' ' << s.type << ' ' << s.bind << ' ' << s.vis << ' ' << s.ndx << ' ' << s.name;
  return o.str();
}

// Every section header pinned whole: name, type, address, offset, size, entry size, flags, link,
// info and alignment. The offsets follow from the sizes: the loaded sections at their fixed
// places, every other one at the next multiple of its alignment. The string tables' sizes follow
// from the names they hold, the symbol table's from its rows, and its info field is the index of
// its first global symbol. A slip in any field of any header, an alignment ignored or a section
// grown by a byte shows here.
TEST(ImageElf, SectionHeadersPinnedWhole) {
  const auto secs =
      rows(readelf("-S"), std::regex(R"(\s*\[\s*(\d+)\] (\S*)\s+(\S+)\s+([0-9a-f]{8}) )"
                                     R"(([0-9a-f]{6}) ([0-9a-f]{6}) ([0-9a-f]{2}) +)"
                                     R"(([A-Za-z]*) +(\d+) +(\d+) +(\d+)\s*)"));
  const std::vector<SymRow> syms = symbol_rows();
  ASSERT_GT(syms.size(), 1u);
  uint32_t strtab = 1, first_global = 0;
  for (const SymRow& s : syms) {
    if (!s.name.empty()) strtab += static_cast<uint32_t>(s.name.size()) + 1;
    if (s.bind == "GLOBAL" && first_global == 0) first_global = static_cast<uint32_t>(s.num);
  }
  const object::dwarf::Sections dw = files::debug_sections(default_image().linked);
  struct Want {
    std::string name, type, flags;
    uint32_t addr, size, align, entsize = 0, link = 0, info = 0;
  };
  const uint32_t code = text_end() - files::kTextBase;
  // The case map: a check for every branch to a routine's inst_error, a case for every source
  // line that holds one (each case of the default image is a line, the error-flag check too).
  uint32_t checks = 0, cases = 0;
  for (const image::Module& m : default_image().linked.modules)
    for (const image::Line& l : m.lines) {
      uint32_t here = 0;
      for (const image::Instr& in : l.instrs)
        here += in.fix == image::Fix::branch && m.target_name(in) == "inst_error";
      checks += here, cases += here != 0;
    }
  const uint32_t case_map = 28 + 36 * 28 + cases * 20 + checks * 12;
  std::vector<Want> want = {
      {"", "NULL", "", 0, 0, 0},
      {".text", "PROGBITS", "AX", 0xBFC00000, code, 16},
      {".data", "PROGBITS", "WA", 0x80000000, files::kDataSize, 16},
      {".debug_aranges", "MIPS_DWARF", "", 0, 37 * 32, 1},
      {".pdr", "PROGBITS", "", 0, 36 * files::kPdrBytes, 4},
      {".debug_line", "MIPS_DWARF", "", 0, static_cast<uint32_t>(dw.line.size()), 1},
      {".debug_info", "MIPS_DWARF", "", 0, static_cast<uint32_t>(dw.info.size()), 1},
      {".debug_abbrev", "MIPS_DWARF", "", 0, 0x38, 1},
      {".bootprobe.cases", "PROGBITS", "", 0, case_map, 4},
      {".shstrtab", "STRTAB", "", 0, 0, 1},
      {".symtab", "SYMTAB", "", 0, 16 * static_cast<uint32_t>(syms.size()), 4, 16, 11,
       first_global},
      {".strtab", "STRTAB", "", 0, strtab, 1},
  };
  ASSERT_EQ(want.size(), static_cast<std::size_t>(kSections));
  for (const Want& w : want) want[9].size += w.name.empty() ? 1 : w.name.size() + 1;
  ASSERT_EQ(secs.size(), want.size());
  auto row = [](const Want& w, uint32_t offset) {
    char b[160];
    std::snprintf(b, sizeof b, "%s %s %08x %06x %06x %02x %s %u %u %u", w.name.c_str(),
                  w.type.c_str(), w.addr, offset, w.size, w.entsize, w.flags.c_str(), w.link,
                  w.info, w.align);
    return std::string(b);
  };
  uint32_t at = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& s = secs[i];
    const uint32_t a = std::max(want[i].align, 1u);
    at = i == 1 ? 0x10000 : i == 2 ? (at + 0xFFFF) & ~0xFFFFu : (at + a - 1) / a * a;
    EXPECT_EQ(row({s[2], s[3], s[8], hex(s[4]), hex(s[6]), static_cast<uint32_t>(std::stoul(s[11])),
                   hex(s[7]), static_cast<uint32_t>(std::stoul(s[9])),
                   static_cast<uint32_t>(std::stoul(s[10]))},
                  hex(s[5])),
              row(want[i], i == 0 ? 0 : at));
    if (i > 0) at += want[i].size;
  }
  EXPECT_EQ((at + 3) & ~3u, elf_size() - kSections * 40) << "the section headers close the file";
}

struct Sym {
  uint32_t value, size;
  std::string type, bind, ndx;
};

// Besides the named symbols below: the null symbol first, all zero, then the locals, then the
// globals; every symbol of default visibility, and none but a routine with a size.
TEST(ImageElf, SymbolTableOfTheLinkMapAndTheModules) {
  const std::vector<SymRow> syms = symbol_rows();
  ASSERT_GT(syms.size(), 1u);
  EXPECT_EQ(row_text(syms[0]), "0 00000000 0 NOTYPE LOCAL DEFAULT UND ");
  std::multimap<std::string, Sym> by_name;
  bool global_seen = false;
  for (std::size_t i = 0; i < syms.size(); ++i) {
    const SymRow& s = syms[i];
    EXPECT_EQ(s.num, static_cast<int>(i));
    EXPECT_FALSE(global_seen && s.bind == "LOCAL") << "local " << s.name << " after a global";
    global_seen |= s.bind == "GLOBAL";
    EXPECT_EQ(s.vis, "DEFAULT") << s.name;
    if (s.type != "FUNC") {
      EXPECT_EQ(s.size, 0u) << s.name;
    }
    if (i == 0) continue;
    EXPECT_FALSE(s.name.empty()) << i;
    EXPECT_NE(s.name.rfind(".L", 0), 0u) << "assembler-local label " << s.name;
    by_name.insert({s.name, {s.value, s.size, s.type, s.bind, s.ndx}});
  }
  auto one = [&](const std::string& name) {
    EXPECT_EQ(by_name.count(name), 1u) << name;
    return by_name.count(name) ? by_name.find(name)->second : Sym{};
  };

  const uint32_t end = text_end();
  struct Want {
    std::string name;
    uint32_t value;
    std::string type, ndx;
  };
  const Want table[] = {
      {"_ftext", 0xBFC00000, "NOTYPE", "1"},
      {"_start", 0xBFC00000, "OBJECT", "1"},
      {"start", 0xBFC00000, "OBJECT", "1"},
      {"rodata_end", end, "NOTYPE", "1"},
      {"_etext", end, "NOTYPE", "ABS"},
      {"data_load_start", end, "NOTYPE", "ABS"},
      {"_fdata", 0x80000000, "NOTYPE", "2"},
      {"__CTOR_LIST__", 0x80000000, "NOTYPE", "2"},
      {"__CTOR_END__", 0x80000008, "NOTYPE", "2"},
      {"__DTOR_LIST__", 0x80000008, "NOTYPE", "2"},
      {"__DTOR_END__", 0x80000010, "NOTYPE", "2"},
      {"_edata", 0x80000010, "NOTYPE", "ABS"},
      {"_end", 0x80000010, "NOTYPE", "ABS"},
      {"__bss_start", 0x80000010, "NOTYPE", "ABS"},
      {"_fbss", 0x80000010, "NOTYPE", "ABS"},
      {"data_size", 0x10, "NOTYPE", "ABS"},
      {"_gp", 0x80008000, "NOTYPE", "2"},
      {"_stack", 0x80003FE0, "NOTYPE", "2"},
      {"_heap", 0x80000100, "NOTYPE", "ABS"},
  };
  for (const Want& w : table) {
    const Sym s = one(w.name);
    EXPECT_EQ(s.value, w.value) << w.name;
    EXPECT_EQ(s.type, w.type) << w.name;
    EXPECT_EQ(s.bind, "GLOBAL") << w.name;
    EXPECT_EQ(s.ndx, w.ndx) << w.name;
  }

  const image::Linked& l = default_image().linked;
  const image::Placement& start = l.placements[0];
  for (const char* name : {"locate", "test_finish", "inst_test", "wait_1s", "test_end"}) {
    const Sym s = one(name);
    EXPECT_EQ(s.value, start.labels.at(name)) << name;
    EXPECT_EQ(s.bind, "LOCAL") << name;
  }
  std::vector<uint32_t> inst_errors;
  for (auto [it, last] = by_name.equal_range("inst_error"); it != last; ++it) {
    EXPECT_EQ(it->second.bind, "LOCAL");
    inst_errors.push_back(it->second.value);
  }
  ASSERT_EQ(inst_errors.size(), 36u);
  for (std::size_t i = 1; i < l.modules.size(); ++i) {
    const image::Placement& p = l.placements[i];
    const Sym s = one(l.modules[i].routine);
    EXPECT_EQ(s.value, p.address) << l.modules[i].routine;
    EXPECT_EQ(s.size, p.size) << l.modules[i].routine;
    EXPECT_EQ(s.type, "FUNC");
    EXPECT_EQ(s.bind, "GLOBAL");
    // the reporting tail is the last five words of every module
    EXPECT_EQ(inst_errors[i - 1], p.address + p.size - 20) << l.modules[i].name;
  }

  // In order: each module's locals in link order, then its globals, then the link map's.
  std::vector<std::string> order, want_order;
  for (std::size_t i = 1; i < syms.size(); ++i) order.push_back(syms[i].name);
  for (const bool global : {false, true})
    for (const image::Module& m : l.modules)
      for (const image::ModuleSymbol& ms : m.symbols)
        if (ms.global == global) want_order.push_back(ms.name);
  for (const Want& w : table) want_order.push_back(w.name);
  EXPECT_EQ(order, want_order);
}

TEST(ImageElf, ProcedureDescriptorsOfEveryRoutineInLinkOrder) {
  const std::vector<uint8_t> b = test::section_bytes(default_elf(), ".pdr");
  ASSERT_EQ(b.size(), 36 * files::kPdrBytes);
  auto word = [&](std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
  };
  const image::Linked& l = default_image().linked;
  for (int k = 0; k < 36; ++k) {
    const std::size_t at = k * files::kPdrBytes;
    const std::string routine = inst::routine(inst::kLinkOrder[k]).symbol();
    EXPECT_EQ(word(at), l.globals.at(routine)) << routine;
    const std::vector<uint32_t> rest = {word(at + 4),  word(at + 8),  word(at + 12), word(at + 16),
                                        word(at + 20), word(at + 24), word(at + 28)};
    EXPECT_EQ(rest, (std::vector<uint32_t>{0, 0, 0, 0, 0, isa::Reg::sp, isa::Reg::ra})) << routine;
  }
}

TEST(ImageLayout, ModulesOnSixteenByteBoundariesWithZeroFillOnly) {
  const image::Linked& l = default_image().linked;
  ASSERT_EQ(l.modules.size(), 37u);
  EXPECT_EQ(l.placements[0].address, files::kTextBase);
  int unpadded = 0;
  for (std::size_t i = 1; i < l.modules.size(); ++i) {
    const uint32_t prev_end = l.placements[i - 1].address + l.placements[i - 1].size;
    const uint32_t at = l.placements[i].address;
    SCOPED_TRACE(l.modules[i].name);
    EXPECT_EQ(at % 16, 0u);
    EXPECT_GE(at, prev_end);
    EXPECT_LT(at - prev_end, 16u);
    for (uint32_t a = prev_end; a < at; a += 4) EXPECT_EQ(l.text[(a - l.base) / 4], 0u);
    if (prev_end % 16 == 0) {
      EXPECT_EQ(at, prev_end) << "no fill behind a module that ends on a boundary";
      ++unpadded;
    }
  }
  // With no such module in the image, the layout fixture in image_test covers the case.
  if (unpadded == 0) GTEST_LOG_(INFO) << "no module of the default image ends on a boundary";
}

TEST(ClosingRecord, MaskOfTheRegistersTheStartModuleUses) {
  using isa::Op;
  using isa::Reg;
  // jal writes $ra without naming it; $zero never counts.
  EXPECT_EQ(files::registers_used({isa::kNop}), 0u);
  EXPECT_EQ(files::registers_used({isa::jump(Op::jal, 0xBFC00000)}), 1u << Reg::ra);
  EXPECT_EQ(files::registers_used({isa::jump(Op::j, 0xBFC00000)}), 0u);
  EXPECT_EQ(files::registers_used({isa::mem(Op::sw, Reg::t1, Reg::a0, 0)}),
            1u << Reg::t1 | 1u << Reg::a0);
  EXPECT_EQ(files::registers_used({isa::r3(Op::addu, Reg::t3, Reg::t5, Reg::t6)}),
            1u << Reg::t3 | 1u << Reg::t5 | 1u << Reg::t6);

  std::vector<start::Call> calls;
  for (int k = 1; k <= inst::kDefaultRoutines; ++k) calls.push_back({k, inst::routine(k).symbol()});
  EXPECT_EQ(files::registers_used(start::start_module(calls)), 0x800B7F70u);

  // In the image: at the next boundary behind the last module, the end of the code section.
  const files::Output& o = default_image();
  const image::Linked& l = o.linked;
  const uint32_t last_end = l.placements.back().address + l.placements.back().size;
  EXPECT_EQ(o.closing_record, (last_end + 15) & ~15u);
  EXPECT_EQ(o.closing_record + 24, l.end());
  for (uint32_t a = last_end; a < o.closing_record; a += 4) EXPECT_EQ(l.text[(a - l.base) / 4], 0u);
  const std::vector<uint32_t> record(l.text.end() - 6, l.text.end());
  EXPECT_EQ(record, (std::vector<uint32_t>{0x800B7F70, 0, 0, 0, 0, 0}));

  // The flat image: the whole code segment, then the 16 data bytes.
  std::vector<uint8_t> flat;
  for (uint32_t w : l.text) object::put32(flat, w);
  flat.insert(flat.end(), 16, 0);
  EXPECT_TRUE(o.bin == flat);
  EXPECT_EQ(o.bin[o.bin.size() - 16 - 24], 0x70) << "the mask, little-endian";
}

}  // namespace

namespace el = object::elf;

// What the GNU reader prints of an ELF the writer made from `f`.
std::string readelf_of(const el::File& f, const std::string& opts) {
  const test::TempDir dir("elf-writer");
  const std::string path = (dir.path / "fixture.elf").string();
  const std::vector<uint8_t> bytes = el::write(f);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const test::ToolRun r = test::run_tool("mipsel-linux-gnu-readelf -W " + opts + " " + path);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// The writer's paths that the image does not take: a section of no file bytes in a segment of
// its own, a weak symbol (a global for the ordering, not a local), alignments that pad, section
// headers behind a table that ends off a word boundary; pinned whole, as the GNU reader prints
// them. Then a file without segments, and a fixed offset that the bytes before it overlap.
TEST(ElfWriter, PathsTheImageDoesNotTakePinnedWhole) {
  el::File f;
  f.entry = 0x1000;
  el::Section a = el::section(".a", el::SHT_PROGBITS, el::SHF_ALLOC | el::SHF_EXECINSTR, 0x1000, 4);
  a.data = {1, 2, 3, 4, 5, 6, 7};
  a.file_offset = 0x1000;
  el::Section bss =
      el::section(".bss", el::SHT_NOBITS, el::SHF_ALLOC | el::SHF_WRITE, 0x80001010, 16);
  bss.data.assign(0x20, 0);
  el::Section b = el::section(".b", el::SHT_PROGBITS, 0, 0, 8);
  b.data = {9, 9, 9};
  f.sections = {a, bss, b};
  f.segments = {{".a", 0x1000, el::PF_R | el::PF_X, 0x1000},
                {".bss", 0x80001010, el::PF_R | el::PF_W, 0x1000}};
  constexpr uint8_t kWeak = 2;  // STB_WEAK
  f.symbols = {{"g", 0x1000, 4, el::STB_GLOBAL, el::STT_FUNC, ".a"},
               {"w", 0x1004, 0, kWeak, el::STT_NOTYPE, ".a"},
               {"l", 0x80001010, 0, el::STB_LOCAL, el::STT_OBJECT, ".bss"},
               {"absolute", 5, 0, el::STB_LOCAL, el::STT_NOTYPE, ""}};
  EXPECT_EQ(readelf_of(f, "-l -S -s"),
            "There are 7 section headers, starting at offset 0x109c:\n"
            "\n"
            "Section Headers:\n"
            "  [Nr] Name              Type            Addr     Off    Size   ES Flg Lk Inf Al\n"
            "  [ 0]                   NULL            00000000 000000 000000 00      0   0  0\n"
            "  [ 1] .a                PROGBITS        00001000 001000 000007 00  AX  0   0  4\n"
            "  [ 2] .bss              NOBITS          80001010 001010 000020 00  WA  0   0 16\n"
            "  [ 3] .b                PROGBITS        00000000 001010 000003 00      0   0  8\n"
            "  [ 4] .shstrtab         STRTAB          00000000 001013 000026 00      0   0  1\n"
            "  [ 5] .symtab           SYMTAB          00000000 00103c 000050 10      6   3  4\n"
            "  [ 6] .strtab           STRTAB          00000000 00108c 000010 00      0   0  1\n"
            "Key to Flags:\n"
            "  W (write), A (alloc), X (execute), M (merge), S (strings), I (info),\n"
            "  L (link order), O (extra OS processing required), G (group), T (TLS),\n"
            "  C (compressed), x (unknown), o (OS specific), E (exclude),\n"
            "  D (mbind), p (processor specific)\n"
            "\n"
            "Elf file type is EXEC (Executable file)\n"
            "Entry point 0x1000\n"
            "There are 2 program headers, starting at offset 52\n"
            "\n"
            "Program Headers:\n"
            "  Type           Offset   VirtAddr   PhysAddr   FileSiz MemSiz  Flg Align\n"
            "  LOAD           0x001000 0x00001000 0x00001000 0x00007 0x00007 R E 0x1000\n"
            "  LOAD           0x001010 0x80001010 0x80001010 0x00000 0x00020 RW  0x1000\n"
            "\n"
            " Section to Segment mapping:\n"
            "  Segment Sections...\n"
            "   00     .a \n"
            "   01     .bss \n"
            "\n"
            "Symbol table '.symtab' contains 5 entries:\n"
            "   Num:    Value  Size Type    Bind   Vis      Ndx Name\n"
            "     0: 00000000     0 NOTYPE  LOCAL  DEFAULT  UND \n"
            "     1: 80001010     0 OBJECT  LOCAL  DEFAULT    2 l\n"
            "     2: 00000005     0 NOTYPE  LOCAL  DEFAULT  ABS absolute\n"
            "     3: 00001000     4 FUNC    GLOBAL DEFAULT    1 g\n"
            "     4: 00001004     0 NOTYPE  WEAK   DEFAULT    1 w\n");

  f.segments.clear();
  const std::string h = readelf_of(f, "-h");
  EXPECT_NE(h.find("Start of program headers:          0 (bytes"), std::string::npos) << h;
  EXPECT_NE(h.find("Number of program headers:         0\n"), std::string::npos) << h;

  el::File fixed;
  fixed.sections = {el::section(".x", el::SHT_PROGBITS)};
  fixed.sections[0].data = {1};
  fixed.sections[0].file_offset = el::Ehdr::kSize - 1;
  EXPECT_THROW(el::write(fixed), std::logic_error) << "overlaps the file header";
  fixed.sections[0].file_offset = el::Ehdr::kSize;
  EXPECT_EQ(el::write(fixed).at(el::Ehdr::kSize), 1);
}
