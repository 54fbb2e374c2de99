// The written sources and the listing: the GNU assembler and linker turn the 37 sources back into
// the image's code word for word, with the same symbols and source lines; the listing shows every
// word where the image has it.
#include "image/source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "files/sources.hpp"
#include "image/asm.hpp"
#include "image/layout.hpp"
#include "image_files.hpp"
#include "isa/isa.hpp"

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

TEST(Sources, ReassembleAndLinkToTheImageWords) {
  ASSERT_TRUE(test::have_tool("mipsel-linux-gnu-as"))
      << "mipsel-linux-gnu-as is missing (Debian package binutils-mipsel-linux-gnu)";
  const image::Linked& l = default_image().linked;
  test::TempDir work("reassemble");
  std::string objects, script = "SECTIONS {\n  . = 0xBFC00000;\n  .text : {\n";
  for (const image::Module& m : l.modules) {
    const std::filesystem::path src = default_image_dir() / files::source_path(m);
    const std::filesystem::path obj = work.path / (m.name + ".o");
    std::filesystem::create_directories(obj.parent_path());
    // --gdwarf-2: the assembler's own line table tells which source line each word came from.
    const test::ToolRun r = test::run_tool(
        "mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared -mno-pdr --gdwarf-2 -o " +
        obj.string() + " " + src.string());
    ASSERT_EQ(r.status, 0) << src << "\n" << r.out.substr(0, 2000);
    EXPECT_TRUE(r.out.empty()) << "the assembler warns:\n" << r.out.substr(0, 1000);
    objects += " " + obj.string();
    script += "    " + obj.string() + "(.text)\n";
  }
  script += "  }\n}\n";
  std::ofstream(work.path / "link.ld") << script;
  const std::string elf = (work.path / "re.elf").string(), bin = (work.path / "re.bin").string();
  test::ToolRun r = test::run_tool("mipsel-linux-gnu-ld -EL -e 0xBFC00000 -T " +
                                   (work.path / "link.ld").string() + " -o " + elf + objects);
  ASSERT_EQ(r.status, 0) << r.out;
  r = test::run_tool("mipsel-linux-gnu-objcopy -O binary -j .text " + elf + " " + bin);
  ASSERT_EQ(r.status, 0) << r.out;

  const std::string code = read(bin);
  auto word = [&](uint32_t a) {
    const std::size_t at = a - l.base;
    if (at + 4 > code.size()) return ~0u;
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<uint8_t>(code[at + i]);
    return w;
  };
  for (std::size_t i = 0; i < l.modules.size(); ++i) {
    const image::Placement& p = l.placements[i];
    int wrong = 0;
    for (uint32_t a = p.address; a < p.address + p.size; a += 4)
      if (word(a) != l.text[(a - l.base) / 4] && ++wrong <= 3)
        ADD_FAILURE() << l.modules[i].name << " " << std::hex << a << ": assembled " << word(a)
                      << ", image " << l.text[(a - l.base) / 4];
    EXPECT_EQ(wrong, 0) << l.modules[i].name;
  }

  // Each module's symbols where the image has them, sized routines included.
  r = test::run_tool("mipsel-linux-gnu-readelf -W -s " + elf);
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

  // The assembler's line for the first word of every line is the line the image's table gives.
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
  const std::vector<std::string> ours =
      lines_of(test::run_tool("mipsel-linux-gnu-addr2line -e " + test::default_elf() + query).out);
  ASSERT_EQ(theirs.size(), ours.size());
  ASSERT_FALSE(ours.empty());
  int wrong = 0;
  auto line_no = [](const std::string& s) { return s.substr(s.rfind(':') + 1); };
  for (std::size_t k = 0; k < ours.size(); ++k)
    if (line_no(theirs[k]) != line_no(ours[k]) && ++wrong <= 5)
      ADD_FAILURE() << "assembled " << theirs[k] << ", image " << ours[k];
  EXPECT_EQ(wrong, 0);
}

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
  const image::Linked l = image::link({m}, 0xBFC00000);
  const std::vector<std::string> src =
      lines_of(image::module_source(l.modules[0], 0xBFC00000, "t"));
  ASSERT_EQ(src.size(), 7u + 4u + 1u);
  EXPECT_EQ(src[0], "# t");
  EXPECT_EQ(src[5], "\t.globl\tn99_x_test");
  EXPECT_EQ(src[6], "\t.type\tn99_x_test, @function");
  const std::vector<std::string> body(src.begin() + 7, src.end());
  const std::vector<std::string> want = {
      "n99_x_test:\t# a comment alone",
      "\tnop; mid: lui\t$t0,%hi(inst_error); addiu\t$t0,$t0,%lo(inst_error); after:",
      "inst_error:\tbeq\t$zero,$zero,mid; nop\t# tail",
      "\tbne\t$t0,$zero,.+8; nop",
      "\t.size\tn99_x_test, . - n99_x_test",
  };
  EXPECT_EQ(body, want);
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
