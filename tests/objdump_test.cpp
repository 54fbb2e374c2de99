// Every word of the default image and of the image of every routine, disassembled by the GNU
// object dumper for little-endian MIPS in R3000 mode, must read exactly as our own decoder reads
// it: an independent check of every encoding. The reserved words the exception routines run are
// data to both, or to the dumper an instruction beyond the table.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "image_files.hpp"
#include "isa/isa.hpp"

namespace bp::test {
namespace {

class IndependentDisassembler : public ::testing::TestWithParam<Which> {};

TEST_P(IndependentDisassembler, AgreesWithOurDecoderOnEveryWord) {
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-objdump"))
      << "mipsel-linux-gnu-objdump is missing (Debian package binutils-mipsel-linux-gnu)";
  const files::Output& out = image_of(GetParam());
  // -D: the code starts at `_start`, an object symbol, whose words -d would show as data bytes.
  const ToolRun dump = run_tool(
      "mipsel-linux-gnu-objdump -D -z -m mips:3000 -M no-aliases -j .text " + elf_of(GetParam()));
  ASSERT_EQ(dump.status, 0) << dump.out.substr(0, 2000);

  // "bfc00000:\t0bf000e3 \tj\tbfc0038c <locate>"
  const std::regex row(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t([^<\n]*?)\s*(<[^>]*>)?\s*$)");
  std::map<uint32_t, std::pair<uint32_t, std::string>> seen;
  std::istringstream in(dump.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      seen[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = {
          static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)), m[3]};
  }
  ASSERT_EQ(seen.size(), out.linked.text.size()) << dump.out.substr(0, 2000);
  const isa::Syntax dumper{false, false, '\t', true};
  int mismatches = 0, reserved = 0;
  for (std::size_t i = 0; i < out.linked.text.size(); ++i) {
    const uint32_t pc = out.linked.base + static_cast<uint32_t>(4 * i);
    // The closing register-information record is data, not instructions.
    if (pc >= out.closing_record && pc < out.closing_record + 24) continue;
    const auto& [word, text] = seen.at(pc);
    ASSERT_EQ(word, out.linked.text[i]) << std::hex << pc;
    std::string ours = isa::disassemble(word, pc, dumper);
    // A word that is no instruction: ".word" and its value, however many digits, or an
    // instruction of a later extension or of the TLB, which the dumper reads (jalx, lwc0, tlbr)
    // but never as one of the table's.
    if (isa::decode(word).op == isa::Op::invalid) {
      ++reserved;
      const std::string mnemonic = text.substr(0, text.find('\t'));
      const bool data =
          text.starts_with(".word\t0x") && std::stoul(text.substr(8), nullptr, 16) == word;
      ours = data || !isa::op_from_mnemonic(mnemonic) ? text : ours;
    }
    if (ours != text && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << pc << ": " << std::hex << word << " objdump '" << text
                    << "' ours '" << ours << "'";
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(reserved > 0, GetParam() == Which::all);
}

BP_OVER_BOTH_IMAGES(IndependentDisassembler);

}  // namespace
}  // namespace bp::test
