// Every word of the default image disassembled by the GNU object dumper for little-endian MIPS
// must read exactly as our own decoder reads it: an independent check of every encoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "files/image_build.hpp"
#include "isa/isa.hpp"

namespace {

using namespace bp;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(IndependentDisassembler, AgreesWithOurDecoderOnEveryWord) {
  ASSERT_EQ(std::system("command -v mipsel-linux-gnu-objdump >/dev/null"), 0)
      << "mipsel-linux-gnu-objdump is missing (Debian package binutils-mipsel-linux-gnu)";
  const files::Output out = files::build_image();
  const auto path = std::filesystem::temp_directory_path() /
                    ("bootprobe-objdump-" + std::to_string(getpid()) + ".elf");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.elf.data()),
             static_cast<std::streamsize>(out.elf.size()));
  // -D: the code starts at `_start`, an object symbol, whose words -d would show as data bytes.
  const std::string dump =
      run("mipsel-linux-gnu-objdump -D -z -M no-aliases -j .text " + path.string() + " 2>&1");
  std::filesystem::remove(path);

  // "bfc00000:\t0bf000e3 \tj\tbfc0038c <locate>"
  const std::regex row(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t([^<\n]*?)\s*(<[^>]*>)?\s*$)");
  std::map<uint32_t, std::pair<uint32_t, std::string>> seen;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      seen[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = {
          static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)), m[3]};
  }
  ASSERT_EQ(seen.size(), out.linked.text.size()) << dump.substr(0, 2000);
  int mismatches = 0;
  for (std::size_t i = 0; i < out.linked.text.size(); ++i) {
    const uint32_t pc = out.linked.base + static_cast<uint32_t>(4 * i);
    // The closing register-information record is data, not instructions.
    if (pc >= out.closing_record && pc < out.closing_record + 24) continue;
    const auto& [word, text] = seen.at(pc);
    ASSERT_EQ(word, out.linked.text[i]) << std::hex << pc;
    const std::string ours = isa::disassemble(word, pc, isa::Syntax{false, false});
    if (ours != text && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << pc << ": " << std::hex << word << " objdump '" << text
                    << "' ours '" << ours << "'";
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
