// The written sources and the listing: the GNU assembler and linker, with the README's commands
// and the written linker script, turn the sources of the default image and of the image of every
// routine back into the image's loadable bytes, with the same symbols and source lines; the
// listing shows every word where the image has it.
#include "image/source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string_view>

#include "files/linker_script.hpp"
#include "files/listing.hpp"
#include "files/reginfo.hpp"
#include "files/sources.hpp"
#include "image/asm.hpp"
#include "image/layout.hpp"
#include "image_files.hpp"
#include "isa/isa.hpp"
#include "relink.hpp"

namespace {

using namespace bp;
using test::default_image;
using test::default_image_dir;

std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using test::Relinked;

// The README's commands run on a copy of the image's folder, once for each image.
const Relinked& relinked(test::Which which) {
  static const test::TempDir work_default("relink"), work_all("relink-all");
  static const Relinked done_default = test::relink(default_image_dir(), work_default.path);
  if (which == test::Which::default_image) return done_default;
  static const Relinked done_all = test::relink(test::all_image_dir(), work_all.path);
  return done_all;
}

class Relink : public ::testing::TestWithParam<test::Which> {};

TEST_P(Relink, TheReadmeCommandsGiveTheImagesLoadableBytesAndItPasses) {
  ASSERT_TRUE(test::have_tool("mipsel-linux-gnu-ld"))
      << "mipsel-linux-gnu-ld is missing (Debian package binutils-mipsel-linux-gnu)";
  const Relinked& r = relinked(GetParam());
  ASSERT_EQ(r.commands.status, 0) << r.commands.out.substr(0, 2000);
  EXPECT_TRUE(r.commands.out.empty()) << "the assembler or linker warns:\n"
                                      << r.commands.out.substr(0, 1000);
  const std::string ours = test::elf_of(GetParam()), theirs = r.elf.string();

  // Entry, flags and every loadable segment but its file offset, then each segment's bytes: a
  // segment for the headers, a closing record not placed or a data segment stored elsewhere
  // shows here.
  struct Load {
    std::size_t offset = 0, size = 0;
    std::string row;  // type, addresses, sizes, flags, alignment
  };
  auto loads = [](const std::string& elf, std::string& head) {
    const std::string out = test::run_tool("mipsel-linux-gnu-readelf -h -l -W " + elf).out;
    const std::regex entry(R"(\s*(Entry point address|Flags):\s+(.*))");
    const std::regex load(R"(\s*(LOAD)\s+0x([0-9a-f]+) (0x\S+ 0x\S+ 0x(\S+) .*))");
    std::vector<Load> segs;
    for (const std::string& line : lines_of(out)) {
      std::smatch m;
      if (std::regex_match(line, m, entry)) head += line + "\n";
      if (std::regex_match(line, m, load))
        segs.push_back({std::stoul(m[2], nullptr, 16), std::stoul(m[4], nullptr, 16),
                        m[1].str() + " " + m[3].str()});
    }
    return segs;
  };
  std::string our_head, their_head;
  const std::vector<Load> a = loads(ours, our_head), b = loads(theirs, their_head);
  EXPECT_EQ(their_head, our_head);
  ASSERT_EQ(a.size(), 2u);
  std::vector<std::string> rows_a, rows_b;
  for (const Load& s : a) rows_a.push_back(s.row);
  for (const Load& s : b) rows_b.push_back(s.row);
  ASSERT_EQ(rows_b, rows_a);
  const std::string our_file = read(ours), their_file = read(theirs);
  const image::Linked& l = test::image_of(GetParam()).linked;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string_view x = std::string_view(our_file).substr(a[i].offset, a[i].size);
    const std::string_view y = std::string_view(their_file).substr(b[i].offset, b[i].size);
    ASSERT_EQ(x.size(), a[i].size);
    ASSERT_EQ(y.size(), a[i].size);
    const auto at =
        static_cast<std::size_t>(std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin());
    const int module = i == 0 ? l.module_at(l.base + static_cast<uint32_t>(at)) : -1;
    EXPECT_EQ(at, x.size()) << a[i].row << ": first difference at byte " << at << " ("
                            << (module < 0 ? "outside the modules" : l.modules[module].name) << ")";
  }
  const std::string bin = (r.elf.parent_path() / "relinked.bin").string();
  ASSERT_EQ(test::run_tool("mipsel-linux-gnu-objcopy -O binary " + theirs + " " + bin).status, 0);
  EXPECT_TRUE(read(bin) == read(test::dir_of(GetParam()) / "image.bin"));

  const test::ToolRun run = test::run_tool(std::string("'") + BOOTPROBE_EXE + "' run " + theirs);
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string n = std::to_string(test::selection(GetParam()).numbers.size());
  EXPECT_NE(run.out.find("verdict: pass  passed " + n + "/" + n), std::string::npos) << run.out;
}

// The relinked image's symbols and debugging data are the GNU assembler's own: they name the
// image's labels and source lines.
TEST_P(Relink, ReassembledSymbolsAndLinesAreTheImages) {
  const Relinked& relink = relinked(GetParam());
  ASSERT_EQ(relink.commands.status, 0) << relink.commands.out.substr(0, 2000);
  const image::Linked& l = test::image_of(GetParam()).linked;
  const std::string elf = relink.elf.string();

  // Each module's symbols where the image has them, sized routines included.
  const test::ToolRun r = test::run_tool("mipsel-linux-gnu-readelf -W -s " + elf);
  std::multimap<std::string, std::pair<uint32_t, uint32_t>> syms;  // value, size
  const std::regex sym_row(R"(\s*\d+: ([0-9a-f]{8})\s+(\d+) \w+\s+\w+\s+\w+\s+\S+ (\S+))");
  for (const std::string& line : lines_of(r.out)) {
    std::smatch m;
    if (std::regex_match(line, m, sym_row))
      syms.insert({m[3], {std::stoul(m[1], nullptr, 16), std::stoul(m[2])}});
  }
  for (std::size_t i = 0; i < l.modules.size(); ++i) {
    const image::Placement& p = l.placements[i];
    for (const auto& [name, address] : p.labels) {
      bool found = false;
      for (auto [it, end] = syms.equal_range(name); it != end; ++it)
        found |= it->second.first == address;
      EXPECT_EQ(found, name.rfind(".L", 0) != 0) << l.modules[i].name << ": " << name;
    }
    if (!l.modules[i].routine.empty()) {
      auto it = syms.find(l.modules[i].routine);
      ASSERT_NE(it, syms.end()) << l.modules[i].routine;
      EXPECT_EQ(it->second, std::make_pair(p.address, p.size)) << l.modules[i].routine;
    }
  }

  // The assembler's source file and line for the first word of every line are the ones the
  // image's table gives ("./src/inst/n7_or.S:10" in the image; the assembler's folder is the
  // absolute one it ran in).
  test::TempDir lookups("lookups");
  {
    std::ofstream f(lookups.path / "addresses");
    for (std::size_t i = 0; i < l.modules.size(); ++i)
      for (std::size_t j = 0; j < l.modules[i].lines.size(); ++j)
        if (!l.modules[i].lines[j].instrs.empty())
          f << std::hex << "0x" << l.placements[i].line_address[j] << "\n";
  }
  const std::string query = " < " + (lookups.path / "addresses").string();
  const std::vector<std::string> theirs =
      lines_of(test::run_tool("mipsel-linux-gnu-addr2line -e " + elf + query).out);
  const std::vector<std::string> ours = lines_of(
      test::run_tool("mipsel-linux-gnu-addr2line -e " + test::elf_of(GetParam()) + query).out);
  ASSERT_EQ(theirs.size(), ours.size());
  ASSERT_FALSE(ours.empty());
  int wrong = 0;
  for (std::size_t k = 0; k < ours.size(); ++k) {
    const std::string tail = ours[k].substr(1);  // "/src/inst/n7_or.S:10"
    const bool same = ours[k][0] == '.' && theirs[k].size() > tail.size() &&
                      theirs[k].compare(theirs[k].size() - tail.size(), tail.size(), tail) == 0;
    if (!same && ++wrong <= 5) ADD_FAILURE() << "assembled " << theirs[k] << ", image " << ours[k];
  }
  EXPECT_EQ(wrong, 0);
}

BP_OVER_BOTH_IMAGES(Relink);

TEST(Sources, HeaderLabelsTargetsAndAddressHalves) {
  image::Module m;
  m.name = "inst/n99_x";
  m.routine = "n99_x_test";
  m.symbols = {{"n99_x_test", true, true}, {"inst_error"}};
  image::Asm a(m);
  a.line("a comment alone");
  a.line().word(isa::kNop).label("mid").la(isa::Reg::t0, "inst_error").label("after");
  a.line("tail").label("inst_error").b("mid").nop();
  a.line().word(isa::branch(isa::Op::bne, isa::Reg::t0, isa::Reg::zero, 1)).nop();
  // A branch to itself and a jump, neither to a label.
  a.line().word(isa::branch(isa::Op::beq, isa::Reg::zero, isa::Reg::zero, -1));
  a.word(isa::jump(isa::Op::j, 0xBFC00010)).nop();
  const image::Linked l = image::link({m}, 0xBFC00000);
  const std::vector<std::string> src =
      lines_of(image::module_source(l.modules[0], 0xBFC00000, "t"));
  // The header whole: a dropped directive would let the assembler move or fill delay slots, or
  // warn at every use of $at.
  const std::vector<std::string> want = {
      "# t",
      "\t.set\tnoreorder",
      "\t.set\tnoat",
      "\t.text",
      "\t.balign\t16",
      "\t.globl\tn99_x_test",
      "\t.type\tn99_x_test, @function",
      "n99_x_test:\t# a comment alone",
      "\tnop; mid: lui\t$t0,%hi(inst_error); addiu\t$t0,$t0,%lo(inst_error); after:",
      "inst_error:\tbeq\t$zero,$zero,mid; nop\t# tail",
      "\tbne\t$t0,$zero,.+8; nop",
      "\tbeq\t$zero,$zero,.; j\t0xbfc00010; nop",
      "\t.size\tn99_x_test, . - n99_x_test",
  };
  EXPECT_EQ(src, want);
}

// The first line of every source of the default image: which module, what it tests, the seed.
TEST(Sources, TitlesNameTheModuleItsTestAndTheSeed) {
  const files::Output& o = default_image();
  ASSERT_EQ(o.sources.size(), o.linked.modules.size());
  const std::pair<const char*, const char*> titles[] = {
      {"src/start.S", "# start: reset block, start-up, sequencer, delay and verdict"},
      {"src/inst/n7_or.S", "# inst/n7_or: test routine 7, or"},
      {"src/inst/n16_beq_ds.S", "# inst/n16_beq_ds: test routine 16, the delay slot of beq"},
  };
  for (const auto& [path, title] : titles) {
    const auto f = std::find_if(o.sources.begin(), o.sources.end(),
                                [&](const files::TextFile& t) { return t.path == path; });
    ASSERT_NE(f, o.sources.end()) << path;
    EXPECT_EQ(
        f->text.substr(0, f->text.find('\n')),
        std::string(title) + " (bootprobe build --seed 1; line 8 on is the image, word for word)");
  }
}

// A start module and a routine, linked, with the closing record behind them: what the listing,
// the linker script and the sources are pinned on.
image::Linked fixture(uint32_t* record = nullptr) {
  using isa::Op;
  using isa::Reg;
  image::Module start;
  start.name = "start";
  start.symbols = {{"locate"}};
  {
    image::Asm a(start);
    a.line("reset entry").j("locate").nop();
    a.line("fill").word(0).word(0).word(0);    // a run of three: one row
    a.line().word(isa::kNop).word(isa::kNop);  // two alike: two rows
    a.line().label("locate").la(Reg::t0, "n99_x_test").jr(Reg::t0).label("end").nop();
  }
  image::Module m;
  m.name = "inst/n99_x";
  m.routine = "n99_x_test";
  m.number = 99;
  m.symbols = {{"n99_x_test", true, true}, {"inst_error"}};
  {
    image::Asm a(m);
    const std::string far = "inst_error_with_a_name_long_enough_to_push";
    a.line().word(isa::imm(Op::addiu, Reg::s0, Reg::s0, 1));
    a.line("a case").word(isa::r3(Op::addu, Reg::v0, Reg::t0, Reg::t1)).bne(Reg::v0, Reg::v1, far);
    a.nop();
    a.line().label("inst_error").word(isa::kNop).word(isa::kNop).word(isa::kNop).label(far);
    a.jr(Reg::ra).nop();
  }
  image::Linked l = image::link({start, m}, 0xBFC00000);
  const uint32_t r = files::append_closing_record(l);
  if (record) *record = r;
  return l;
}

// Every row kind of the listing, pinned whole: the head, module headers, an entry, a comment, a
// run and two alike words that are no run, labels, address halves, an instruction text wider than
// its column, fills of one and of several words, the closing record and the data. A column moved
// by one, a padding space lost or a run counted from two words shows here.
TEST(Listing, EveryRowKindPinnedWhole) {
  uint32_t record = 0;
  const image::Linked l = fixture(&record);
  EXPECT_EQ(
      files::listing(l, record, {0x1234, 0xBFFFE000, true, 4, {}, 0, {}}),
      "# bootprobe build --seed 4660 --board 0xbfffe000 --load-delay --cases 4: address, word, "
      "instruction, source line\n"
      "# .text bfc00000 to bfc00078, .data 80000000 to 80000010 stored at bfc00078\n"
      "\n"
      "bfc00000  ---- start  src/start.S  0x2c bytes ----\n"
      "bfc00000  0bf00007  j bfc0001c <locate>                       src/start.S:8  reset entry\n"
      "bfc00004  00000000  nop                                       src/start.S:8\n"
      "bfc00008  00000000  nop                                       src/start.S:9  (3 words "
      "through bfc00010) fill\n"
      "bfc00014  00000000  nop                                       src/start.S:10\n"
      "bfc00018  00000000  nop                                       src/start.S:10\n"
      "                    locate:\n"
      "bfc0001c  3c08bfc0  lui $t0,0xbfc0 <%hi(n99_x_test)>          src/start.S:11\n"
      "bfc00020  25080030  addiu $t0,$t0,48 <%lo(n99_x_test)>        src/start.S:11\n"
      "bfc00024  01000008  jr $t0                                    src/start.S:11\n"
      "                    end:\n"
      "bfc00028  00000000  nop                                       src/start.S:11\n"
      "bfc0002c  00000000  fill, 1 zero word\n"
      "\n"
      "bfc00030  ---- inst/n99_x  src/inst/n99_x.S  n99_x_test, 0x24 bytes ----\n"
      "bfc00030  26100001  addiu $s0,$s0,1                           src/inst/n99_x.S:8\n"
      "bfc00034  01091021  addu $v0,$t0,$t1                          src/inst/n99_x.S:9  a case\n"
      "bfc00038  14430004  bne $v0,$v1,bfc0004c <inst_error_with_a_name_long_enough_to_push>  "
      "src/inst/n99_x.S:9\n"
      "bfc0003c  00000000  nop                                       src/inst/n99_x.S:9\n"
      "                    inst_error:\n"
      "bfc00040  00000000  nop                                       src/inst/n99_x.S:10  (3 "
      "words through bfc00048)\n"
      "                    inst_error_with_a_name_long_enough_to_push:\n"
      "bfc0004c  03e00008  jr $ra                                    src/inst/n99_x.S:10\n"
      "bfc00050  00000000  nop                                       src/inst/n99_x.S:10\n"
      "bfc00054  00000000  fill, 3 zero words\n"
      "\n"
      "bfc00060  ---- register information of the start module ----\n"
      "bfc00060  00000100  .word                                     general-register mask\n"
      "bfc00064  00000000  .word                                     coprocessor 0 mask\n"
      "bfc00068  00000000  .word                                     coprocessor 1 mask\n"
      "bfc0006c  00000000  .word                                     coprocessor 2 mask\n"
      "bfc00070  00000000  .word                                     coprocessor 3 mask\n"
      "bfc00074  00000000  .word                                     gp value\n"
      "\n"
      "80000000  ---- .data, stored at bfc00078 ----\n"
      "80000000  00000000  .word                                     __CTOR_LIST__\n"
      "80000004  00000000  .word\n"
      "80000008  00000000  .word                                     __DTOR_LIST__\n"
      "8000000c  00000000  .word\n");
}

// The linker script pinned whole, on the fixture: the entry, the two loaded segments and their
// flags, the objects in link order, the closing record on its boundary, the data's load address
// and words, and what is discarded.
TEST(LinkerScript, PinnedWhole) {
  EXPECT_EQ(files::linker_script(fixture()),
            "/* image.ld: links the objects of the module sources, src/NAME.S assembled to "
            "src/NAME.o,\n"
            "   into the loadable bytes of image.elf. In the output folder:\n"
            "     mipsel-linux-gnu-ld -EL -T image.ld -o relinked.elf */\n"
            "ENTRY(_start)\n"
            "/* Only the code and the data are loaded: no segment for the file's own headers. */\n"
            "PHDRS\n"
            "{\n"
            "  text PT_LOAD FLAGS(5); /* R E */\n"
            "  data PT_LOAD FLAGS(6); /* RW */\n"
            "}\n"
            "SECTIONS\n"
            "{\n"
            "  .text 0xbfc00000 :\n"
            "  {\n"
            "    _start = .;\n"
            "    src/start.o(.text)\n"
            "    src/inst/n99_x.o(.text)\n"
            "    . = ALIGN(16);\n"
            "    src/start.o(.reginfo)\n"
            "  } :text\n"
            "  .data 0x80000000 : AT(LOADADDR(.text) + SIZEOF(.text))\n"
            "  {\n"
            "    *(.data) *(.bss)\n"
            "    LONG(0) LONG(0) LONG(0) LONG(0)\n"
            "  } :data\n"
            "  /* The other modules' register information, and the ABI flags that would be loaded. "
            "*/\n"
            "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) }\n"
            "}\n");
}

// The start module of the fixture has no global and no typed symbol.
TEST(Sources, ModuleWithoutGlobalsPinnedWhole) {
  const image::Linked l = fixture();
  EXPECT_EQ(
      image::module_source(l.modules[0], l.placements[0].address, "start"),
      "# start\n\t.set\tnoreorder\n\t.set\tnoat\n\t.text\n\t.balign\t16\n"
      "# no global symbols\n# no typed symbols\n"
      "\tj\tlocate; nop\t# reset entry\n"
      "\tnop; nop; nop\t# fill\n"
      "\tnop; nop\n"
      "locate:\tlui\t$t0,%hi(n99_x_test); addiu\t$t0,$t0,%lo(n99_x_test); jr\t$t0; end: nop\n");
}

TEST(Listing, EveryWordOfTheCodeInAddressOrder) {
  const files::Output& o = default_image();
  const image::Linked& l = o.linked;
  const std::string lst = read(default_image_dir() / "image.lst");
  ASSERT_EQ(lst, o.listing);
  // "bfc00690  26100001  addiu $s0,$s0,1   src/inst/n7_or.S:8", a run "(51 words through X)",
  // a fill row "bfc00688  00000000  fill, 2 zero words".
  const std::regex word_row(R"(([0-9a-f]{8})  ([0-9a-f]{8})  (.*?)\s+(src/\S+:\d+)(.*))");
  const std::regex run(R"(\((\d+) words through ([0-9a-f]{8})\).*)");
  const std::regex fill_row(R"(([0-9a-f]{8})  00000000  fill, (\d+) zero words?)");
  const std::regex record_row(R"(([0-9a-f]{8})  ([0-9a-f]{8})  \.word .*)");
  std::vector<uint32_t> words;
  std::map<uint32_t, std::string> where;
  for (const std::string& line : lines_of(lst)) {
    std::smatch m;
    auto next = [&](uint32_t a) { EXPECT_EQ(a, l.base + 4 * words.size()) << line; };
    if (std::regex_match(line, m, word_row)) {
      next(std::stoul(m[1], nullptr, 16));
      where[std::stoul(m[1], nullptr, 16)] = m[4];
      std::smatch r;
      const std::string rest = std::string(m[5]).substr(m[5].length() ? 2 : 0);
      const std::size_t n = std::regex_match(rest, r, run) ? std::stoul(r[1]) : 1;
      words.insert(words.end(), n, std::stoul(m[2], nullptr, 16));
    } else if (std::regex_match(line, m, fill_row)) {
      next(std::stoul(m[1], nullptr, 16));
      words.insert(words.end(), std::stoul(m[2]), 0);
    } else if (std::regex_match(line, m, record_row) && std::stoul(m[1], nullptr, 16) >= l.base) {
      next(std::stoul(m[1], nullptr, 16));
      words.push_back(std::stoul(m[2], nullptr, 16));
    }
  }
  EXPECT_TRUE(words == l.text) << words.size() << " words listed of " << l.text.size();
  EXPECT_EQ(where[l.placements[1].address], "src/" + l.modules[1].name + ".S:8");
  EXPECT_EQ(where[l.placements[1].address + 8], "src/" + l.modules[1].name + ".S:10");
}

}  // namespace
