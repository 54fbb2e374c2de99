// Every instruction beyond the default image's, with its edge fields, checked both ways against
// the GNU tools: our assembler text reassembles to our word, and the object dumper in R3000 mode
// reads each word exactly as our decoder does; words we reject it rejects too.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "image_files.hpp"
#include "isa/isa.hpp"

namespace bp::test {
namespace {

using namespace isa;

constexpr uint32_t kBase = 0xBFC00000;

// The words under test, in address order. A slip that each group catches: a wrong opcode,
// function or selector (every op appears), a field in the wrong place (registers at both ends and
// offsets at their limits), the jalr link shown although it is $ra, the break code split wrongly,
// a coprocessor 0 register misnamed.
std::vector<uint32_t> cases() {
  std::vector<uint32_t> w;
  for (const Op op :
       {Op::lb, Op::lbu, Op::lh, Op::lhu, Op::lwl, Op::lwr, Op::sb, Op::sh, Op::swl, Op::swr}) {
    w.push_back(mem(op, t0, t1, -4));
    w.push_back(mem(op, ra, zero, 32767));
    w.push_back(mem(op, zero, ra, -32768));
    w.push_back(mem(op, a3, sp, 3));
  }
  for (const Op op : {Op::mult, Op::multu, Op::div, Op::divu}) {
    w.push_back(muldiv(op, t0, t1));
    w.push_back(muldiv(op, ra, zero));
    w.push_back(muldiv(op, zero, ra));
  }
  for (const Op op : {Op::mfhi, Op::mflo})
    w.push_back(move_from(op, v0)), w.push_back(move_from(op, ra));
  for (const Op op : {Op::mthi, Op::mtlo})
    w.push_back(move_to(op, t9)), w.push_back(move_to(op, zero));
  for (const Op op : {Op::bltz, Op::bgez, Op::blez, Op::bgtz, Op::bltzal, Op::bgezal}) {
    w.push_back(branch_zero(op, t0, 2));
    w.push_back(branch_zero(op, ra, -1));
    w.push_back(branch_zero(op, zero, 0));
    w.push_back(branch_zero(op, s7, -20));
  }
  w.push_back(jalr(ra, t0));
  w.push_back(jalr(t1, t0));
  w.push_back(jalr(zero, ra));
  w.push_back(jalr(ra, ra));
  for (const Op op : {Op::syscall, Op::break_})
    for (const uint32_t code : {0u, 1u, 0x3FFu, 0x400u, 0x401u, 0xFFFFFu})
      w.push_back(trap_code(op, code));
  for (unsigned r = 0; r < 32; ++r) w.push_back(cop0(Op::mfc0, t0, r));
  w.push_back(cop0(Op::mtc0, ra, 12));
  w.push_back(cop0(Op::mtc0, zero, 13));
  w.push_back(cop0(Op::mtc0, k0, 14));
  w.push_back(kRfe);
  return w;
}

// Words whose fixed fields are wrong, which neither reader may take for an instruction.
constexpr uint32_t kRejected[] = {
    0x00204010,  // mfhi with rs set
    0x00004110,  // mfhi with sa set
    0x0101F809,  // jalr with rt set
    0x04020000,  // REGIMM selector 2
    0x041F0000,  // REGIMM selector 31
    0x40200000,  // COP0 rs 1
    0x41E00000,  // COP0 rs 15
};

struct Dumped {
  uint32_t word;
  std::string text;
};

// The object dumper's reading of every word of `elf`'s .text, by address.
std::map<uint32_t, Dumped> dump(const std::string& elf) {
  const ToolRun r =
      run_tool("mipsel-linux-gnu-objdump -d -m mips:3000 -EL -M no-aliases -z " + elf);
  // "bfc00000:\t8128fffc \tlb\tt0,-4(t1)" and "bfc00048:\t0500ffff \tbltz\tt0,bfc00048 <x>"
  const std::regex row(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t([^<\n]*?)\s*(<[^>]*>)?\s*$)");
  std::map<uint32_t, Dumped> seen;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      seen[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = {
          static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)), m[3]};
  }
  return seen;
}

// Our assembler text of a word at `pc`: branches to a target relative to themselves. The
// assembler refuses a link register that is also the source (its result is unpredictable), so
// those few words are given as data.
std::string source_line(uint32_t word, uint32_t pc) {
  const Decoded d = decode(word);
  const bool refused = ((d.op == Op::bltzal || d.op == Op::bgezal) && d.rs == ra) ||
                       (d.op == Op::jalr && d.rs == d.rd);
  if (refused) return ".word " + std::to_string(word);
  if (!is_branch(d.op)) return disassemble(word, pc);
  const auto off = static_cast<int32_t>(branch_target(pc, d.imm) - pc);
  const std::string to = off == 0 ? "." : (off > 0 ? ".+" : ".") + std::to_string(off);
  return disassemble(word, pc, {}, to);
}

TEST(GnuTools, ReadTheNewInstructionsAsWeDo) {
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as")) << "binutils-mipsel-linux-gnu is missing";
  const TempDir dir("isa-gnu");
  std::vector<uint32_t> words = cases();
  const size_t valid = words.size();
  words.insert(words.end(), std::begin(kRejected), std::end(kRejected));

  std::ofstream src(dir.path / "all.S");
  src << "\t.set\tnoreorder\n\t.set\tnoat\n\t.text\n\t.globl\t_start\n_start:\n";
  for (size_t i = 0; i < words.size(); ++i)
    src << '\t' << source_line(words[i], kBase + 4 * static_cast<uint32_t>(i)) << '\n';
  src.close();
  const std::string p = dir.path.string();
  const ToolRun as =
      run_tool("mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared -mno-pdr -o " + p +
               "/all.o " + p + "/all.S");
  ASSERT_EQ(as.status, 0) << as.out;
  const ToolRun ld = run_tool("mipsel-linux-gnu-ld -EL -N -Ttext=0xbfc00000 -e 0xbfc00000 -o " + p +
                              "/all.elf " + p + "/all.o");
  ASSERT_EQ(ld.status, 0) << ld.out;

  const auto seen = dump(p + "/all.elf");
  ASSERT_GE(seen.size(), words.size());  // the section is padded to 16 bytes
  const Syntax dumper{false, false, '\t', true};
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t pc = kBase + 4 * static_cast<uint32_t>(i);
    const Dumped& d = seen.at(pc);
    EXPECT_EQ(d.word, words[i]) << "reassembled from: " << source_line(words[i], pc);
    if (i < valid) {
      EXPECT_NE(decode(words[i]).op, Op::invalid) << std::hex << words[i];
      EXPECT_EQ(disassemble(words[i], pc, dumper), d.text) << std::hex << words[i];
    } else {
      EXPECT_EQ(decode(words[i]).op, Op::invalid) << std::hex << words[i];
      EXPECT_TRUE(d.text.starts_with(".word")) << std::hex << words[i] << ": " << d.text;
    }
  }
}

}  // namespace
}  // namespace bp::test
