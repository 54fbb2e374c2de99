// A bare MIPS-I program that is not bootprobe's, written for the GNU assembler and linked by the
// GNU linker, runs on the reference core: byte loads and stores, multiply and divide, the sign
// branches, jalr, and a syscall whose handler at the general vector uses mfc0 and rfe. What the
// program writes to the board is the check.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/core.hpp"
#include "image_files.hpp"
#include "isa/arch.hpp"

namespace bp::test {
namespace {

constexpr const char* kProgram = R"(
	.set	noreorder
	.set	noat
	.text
	.globl	_start
_start:
	addiu	$s1, $zero, -4096	# the board registers from 0xfffff000
	lui	$t0, %hi(bytes)
	addiu	$t0, $t0, %lo(bytes)
	lb	$t1, 3($t0)		# 0x80 sign-extended: -128
	lbu	$t2, 2($t0)		# 0xff: 255
	nop
	mult	$t1, $t2		# -32640
	mflo	$t3
	mfhi	$t4
	addiu	$t5, $zero, 7
	nop
	div	$zero, $t3, $t5		# -4662 remainder -6
	mflo	$a0
	mfhi	$a1
	bltz	$t1, 1f
	nop
	b	bad
	nop
1:	bgez	$t1, bad
	nop
	blez	$t2, bad
	nop
	bgtz	$t2, 2f
	nop
	b	bad
	nop
2:	lui	$t6, %hi(sub)
	addiu	$t6, $t6, %lo(sub)
	jalr	$t6
	nop
	syscall	3
	lui	$t8, 0x8000
	ori	$t8, $t8, 0x1000
	sb	$t1, 1($t8)		# RAM is zero: the word becomes 0x00008000
	lw	$t9, 0($t8)
	nop
	sw	$t3, 0x10($s1)
	sw	$t4, 0x10($s1)
	sw	$a0, 0x10($s1)
	sw	$a1, 0x10($s1)
	sw	$t7, 0x10($s1)
	sw	$t9, 0x10($s1)
	addiu	$t0, $zero, 1
	sw	$t0, 4($s1)
	sw	$t0, 8($s1)
	addiu	$t0, $zero, 0xff
	sw	$t0, -16($zero)
test_finish:
	b	test_finish
	nop
bad:	sw	$zero, 0($s1)
	b	test_finish
	nop
sub:	jr	$ra
	addiu	$t7, $zero, 0x55
bytes:	.byte	0x01, 0x7f, 0xff, 0x80

	.org	0x180			# the general exception vector while BEV is set
	mfc0	$k1, $13
	mfc0	$k0, $14
	sw	$k1, 0x10($s1)
	addiu	$k0, $k0, 4
	jr	$k0
	rfe
)";

// `source` assembled (its .include files looked up in `includes`, if given) and linked at
// 0xBFC00000 into boot memory alone (the ABI records the linker would place at its default address
// left out), and loaded.
core::Image assemble(const std::string& source, const std::string& includes = "") {
  static int n = 0;
  const TempDir dir("gnu-program-" + std::to_string(n++));
  const std::string p = dir.path.string();
  std::ofstream(dir.path / "prog.S") << source;
  std::ofstream(dir.path / "prog.ld")
      << "SECTIONS { . = 0xBFC00000; .text : { *(.text) }\n"
         "/DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.gnu.attributes) *(.pdr) } }\n";
  const std::string include = includes.empty() ? "" : " -I " + includes;
  const ToolRun as = run_tool("mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared" +
                              include + " -o " + p + "/prog.o " + p + "/prog.S");
  if (as.status != 0) throw std::runtime_error(as.out);
  const ToolRun ld = run_tool("mipsel-linux-gnu-ld -EL -e 0xbfc00000 -T " + p + "/prog.ld -o " + p +
                              "/prog.elf " + p + "/prog.o");
  if (ld.status != 0) throw std::runtime_error(ld.out);
  std::ifstream in(dir.path / "prog.elf", std::ios::binary);
  const std::vector<uint8_t> elf{std::istreambuf_iterator<char>(in), {}};
  auto image = core::load_elf(elf);
  if (!image) throw std::runtime_error(image.error());
  return image.value();
}

TEST(GnuProgram, RunsOnTheReferenceCoreWithItsOwnHandler) {
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as")) << "binutils-mipsel-linux-gnu is missing";
  const core::Image image = assemble(kProgram);
  core::Core c(image);
  const core::Outcome out = c.run();
  EXPECT_EQ(out.end, core::End::idle);
  using core::BoardReg;
  const std::vector<core::BoardAccess> expected = {
      {true, 0xFFFFF010, BoardReg::display, 8u << 2},     // Cause of the syscall
      {true, 0xFFFFF010, BoardReg::display, 0xFFFF8080},  // -128 * 255
      {true, 0xFFFFF010, BoardReg::display, 0xFFFFFFFF},
      {true, 0xFFFFF010, BoardReg::display, 0xFFFFEDCA},  // -32640 / 7
      {true, 0xFFFFF010, BoardReg::display, 0xFFFFFFFA},
      {true, 0xFFFFF010, BoardReg::display, 0x55},  // written in the jr's delay slot
      {true, 0xFFFFF010, BoardReg::display, 0x00008000},
      {true, 0xFFFFF004, BoardReg::lamp1, 1},
      {true, 0xFFFFF008, BoardReg::lamp2, 1},
      {true, 0xFFFFFFF0, BoardReg::finish, 0xFF},
  };
  EXPECT_EQ(c.board(), expected);
  EXPECT_EQ(core::verdict(out.end, c.board()), core::Verdict::pass);
  EXPECT_EQ(c.cp0().status, isa::kStatusBev);  // pushed and popped back
}

// The Verilog kit's own programs for its example core, each check against a value worked from
// MIPS-I, which lamps 1 and 1 say all passed: extra.S the byte and half accesses, lwl, lwr, swl
// and swr, the multiply unit, the other branches, jalr and the traps; exceptions.S coprocessor 0
// and the exceptions as their handler reads them. A failed check would write its number to the
// display first.
TEST(GnuProgram, PassesTheVerilogKitsChecksOfTheExampleCore) {
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as")) << "binutils-mipsel-linux-gnu is missing";
  const std::string kit = std::string(BOOTPROBE_SOURCE_DIR) + "/hdl/test";
  for (const char* name : {"extra.S", "exceptions.S"}) {
    SCOPED_TRACE(name);
    std::ifstream in(kit + "/" + name);
    ASSERT_TRUE(in);
    const std::string source{std::istreambuf_iterator<char>(in), {}};
    core::Core c(assemble(source, kit));
    const core::Outcome out = c.run();
    EXPECT_EQ(out.end, core::End::idle);
    using core::BoardReg;
    const std::vector<core::BoardAccess> expected = {
        {true, 0xFFFFF004, BoardReg::lamp1, 1},
        {true, 0xFFFFF008, BoardReg::lamp2, 1},
        {true, 0xFFFFFFF0, BoardReg::finish, 0xFF},
    };
    EXPECT_EQ(c.board(), expected);
  }
}

}  // namespace
}  // namespace bp::test
