// The start module, the routine frames and routine 1, word for word in the built image.
#include "start/start.hpp"

#include <gtest/gtest.h>

#include "files/image_build.hpp"
#include "inst/catalogue.hpp"
#include "isa/isa.hpp"

namespace {

using namespace bp;
using isa::Op;
using isa::Reg;

// Compares the built image word for word with expected MIPS instructions, given as hex or encoded
// through the isa helpers. The first call builds the image and the tests share that one result, so
// none may depend on changing it. Fixed addresses pin the start module, while routine modules are
// found by name and checked from the placement's two ends. The last test builds a second image to
// compare with the shared one.
const files::Output& image() {
  static const files::Output o = files::build_image();
  return o;
}
// An address 0x100 bytes past the text base becomes index 64. One below the base wraps to a huge
// index, so at() throws instead of reading a wrong word.
uint32_t word_at(uint32_t addr) { return image().linked.text.at((addr - files::kTextBase) / 4); }
// Modules and placements are parallel arrays, matched by index. The reference points into the
// static image and stays valid for the whole run.
const image::Placement& placement_of(const std::string& module) {
  const auto& l = image().linked;
  for (std::size_t i = 0; i < l.modules.size(); ++i)
    if (l.modules[i].name == module) return l.placements[i];
  throw std::runtime_error("no module " + module);
}

TEST(StartModule, ResetBlockAtItsFixedOffsets) {
  // In order: lui $t0, 0x8000; addiu $t1, $t1, 1; or $t2, $t0, $zero; addu $t3, $t5, $t6; lw $t4,
  // 0($t0).
  const std::vector<uint32_t> guard = {0x3C088000, 0x25290001, 0x01005025, 0x01AE5821, 0x8D0C0000};
  // The branch offset counts words from the delay slot: at 0x104 the offset -2 gives 0x108 - 8 =
  // 0x100, back to the addiu.
  const std::vector<uint32_t> loop = {0x25080001, 0x1000FFFE, 0};
  auto words = [](uint32_t off, std::size_t n) {
    std::vector<uint32_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(word_at(0xBFC00000 + off + 4 * i));
    return v;
  };
  // A jump holds bits 27..2 of its target: 0x3F000E3 times 4 is 0xFC0038C, and the top four bits
  // of the address make it 0xBFC0038C, the locate label.
  EXPECT_EQ(words(0x000, 2), (std::vector<uint32_t>{0x0BF000E3, 0}));
  EXPECT_EQ(words(0x008, 5), guard);
  EXPECT_EQ(words(0x0EC, 5), guard);
  EXPECT_EQ(words(0x10C, 5), guard);
  EXPECT_EQ(words(0x100, 3), loop);
  EXPECT_EQ(words(0x380, 3), loop);
  // The pieces abut exactly: the guard at 0x008 is five words and ends at 0x01C, where the zero
  // fill begins. Zero words execute as nops.
  for (uint32_t off = 0x01C; off < 0x0EC; off += 4) EXPECT_EQ(word_at(0xBFC00000 + off), 0u);
  for (uint32_t off = 0x120; off < 0x380; off += 4) EXPECT_EQ(word_at(0xBFC00000 + off), 0u);

  const image::Placement& p = image().linked.placements[0];
  EXPECT_EQ(p.address, 0xBFC00000u);
  EXPECT_EQ(p.size, start::kStartSize);
  EXPECT_EQ(p.labels.at("test_finish"), 0xBFC00100u);
  EXPECT_EQ(p.labels.at("locate"), 0xBFC0038Cu);
  EXPECT_EQ(p.labels.at("inst_test"), 0xBFC003C0u);
  EXPECT_EQ(p.labels.at("test_end"), 0xBFC00600u);
  EXPECT_EQ(p.labels.at("wait_1s"), 0xBFC00658u);
}

TEST(StartModule, StartUpVerdictAndDelayWordForWord) {
  // The cast keeps the low 16 bits and addiu sign-extends them, so -0xFF8 is encoded as 0xF008 and
  // loads 0xFFFFF008.
  auto ai = [](Reg rt, Reg rs, int v) {
    return isa::imm(Op::addiu, rt, rs, static_cast<uint16_t>(v));
  };
  auto sw0 = [](Reg rt, Reg base) { return isa::mem(Op::sw, rt, base, 0); };
  // Thirteen words from 0xBFC0038C end at 0xBFC003C0, so start-up falls straight into inst_test.
  // $s3 and $s0 must be zero by then, because the routines count in them.
  const std::vector<uint32_t> locate = {ai(Reg::a0, Reg::zero, -0xFF8),
                                        ai(Reg::a1, Reg::zero, -0xFFC),
                                        ai(Reg::a2, Reg::zero, -0x1000),
                                        ai(Reg::s1, Reg::zero, -0xFF0),
                                        ai(Reg::t1, Reg::zero, 2),
                                        ai(Reg::t2, Reg::zero, 1),
                                        isa::imm(Op::ori, Reg::t3, Reg::zero, 0xFFFF),
                                        isa::lui(Reg::s3, 0),
                                        sw0(Reg::t1, Reg::a0),
                                        sw0(Reg::t2, Reg::a1),
                                        sw0(Reg::t3, Reg::a2),
                                        sw0(Reg::s3, Reg::s1),
                                        isa::lui(Reg::s0, 0)};
  // $s3 is compared with 36. On a match the branch lands ten words past its delay slot, on the
  // addiu that sets $t1 to 1. Otherwise the failure stores run and the second branch skips the
  // pass stores. Both paths meet at the write of 0xFF to 0xFFFFFFF0.
  const std::vector<uint32_t> test_end = {ai(Reg::s0, Reg::zero, 36),
                                          isa::branch(Op::beq, Reg::s0, Reg::s3, 10),
                                          0,
                                          ai(Reg::a0, Reg::zero, -0x1000),
                                          ai(Reg::a1, Reg::zero, -0xFF8),
                                          ai(Reg::a2, Reg::zero, -0xFFC),
                                          ai(Reg::t1, Reg::zero, 2),
                                          sw0(Reg::zero, Reg::a0),
                                          sw0(Reg::t1, Reg::a1),
                                          sw0(Reg::t1, Reg::a2),
                                          isa::branch(Op::beq, Reg::zero, Reg::zero, 6),
                                          0,
                                          ai(Reg::t1, Reg::zero, 1),
                                          ai(Reg::a0, Reg::zero, -0xFF8),
                                          ai(Reg::a1, Reg::zero, -0xFFC),
                                          sw0(Reg::t1, Reg::a0),
                                          sw0(Reg::t1, Reg::a1),
                                          ai(Reg::t1, Reg::zero, 0xFF),
                                          ai(Reg::t0, Reg::zero, -0x10),
                                          sw0(Reg::t1, Reg::t0),
                                          isa::jump(Op::j, 0xBFC00100),
                                          0};
  // A nonzero word at 0xFFFFFFF4 skips the lui of 0x20, so the loop runs once; zero gives 0x200001
  // passes. The added 1 matters: counting down from 0 would wrap round.
  const std::vector<uint32_t> wait = {ai(Reg::t1, Reg::zero, -12),
                                      isa::lui(Reg::t0, 0),
                                      isa::mem(Op::lw, Reg::t2, Reg::t1, 0),
                                      isa::branch(Op::bne, Reg::t2, Reg::zero, 2),
                                      0,
                                      isa::lui(Reg::t0, 0x20),
                                      ai(Reg::t0, Reg::t0, 1),
                                      ai(Reg::t0, Reg::t0, -1),
                                      isa::branch(Op::bne, Reg::t0, Reg::zero, -2),
                                      0,
                                      isa::jr(Reg::ra),
                                      0};
  auto words = [](uint32_t addr, std::size_t n) {
    std::vector<uint32_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(word_at(addr + 4 * i));
    return v;
  };
  EXPECT_EQ(words(0xBFC0038C, locate.size()), locate);
  EXPECT_EQ(words(0xBFC00600, test_end.size()), test_end);
  EXPECT_EQ(words(0xBFC00658, wait.size()), wait);
}

TEST(StartModule, SequencerCallsTheRoutinesInNumericOrder) {
  for (int k = 1; k <= 36; ++k) {
    // Each group is two calls with their delay slots, 16 bytes. Group 36 starts at 0xBFC005F0 and
    // ends at 0xBFC00600, where test_end begins.
    const uint32_t group = 0xBFC003C0 + 16 * static_cast<uint32_t>(k - 1);
    const uint32_t routine = image().linked.globals.at(inst::routine(k).symbol());
    EXPECT_EQ(word_at(group), isa::jump(Op::jal, routine)) << k;
    EXPECT_EQ(word_at(group + 4), 0u);
    EXPECT_EQ(word_at(group + 8), isa::jump(Op::jal, 0xBFC00658));
    EXPECT_EQ(word_at(group + 12), 0u);
  }
}

TEST(Frame, PrologueTailAndVariants) {
  // With $s2 nonzero the first branch skips the increment of $s3 and lands on inst_error. From
  // there $s0 shifted left by 24 is ORed with $s3 and stored through $s1, so three passes out of
  // three show as 0x03000003.
  const std::vector<uint32_t> tail = {0x16400002, 0,          0x26730001, 0x00104E00,
                                      0x01334025, 0xAE280000, 0x03E00008, 0};
  for (int k = 1; k <= inst::kDefaultRoutines; ++k) {
    const inst::Routine& r = inst::routine(k);
    const image::Placement& p = placement_of(r.module());
    EXPECT_EQ(word_at(p.address), 0x26100001u) << r.symbol();
    // Both words clear $s2; routine 8 does it with lui instead of addiu.
    EXPECT_EQ(word_at(p.address + 4), r.number == 8 ? 0x3C120000u : 0x24120000u) << r.symbol();
    EXPECT_EQ(p.labels.at("inst_error"), p.address + p.size - 20) << r.symbol();
    const uint32_t end = p.address + p.size;
    // Routine 19 tests $s2 right after the prologue and has no such branch before the increment.
    // The mask drops the branch offset, which depends on the routine's length.
    if (r.number == 19) {
      EXPECT_EQ(word_at(p.address + 8) & 0xFFFF0000u, 0x16400000u);
      EXPECT_EQ(word_at(end - 28), 0u);  // the lone nop after the last case
      EXPECT_EQ(word_at(end - 24), 0x26730001u);
    } else {
      for (std::size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(word_at(end - 32 + 4 * static_cast<uint32_t>(i)), tail[i])
            << r.symbol() << " " << i;
    }
  }
}

TEST(LuiRoutine, TwelveGroupsOfSixteenCases) {
  const image::Placement& p = placement_of("inst/n1_lui");
  const uint16_t bases[12] = {0x0000, 0x1010, 0x2020, 0x3030, 0x4040, 0x5040,
                              0x6050, 0x8060, 0xA070, 0xC080, 0xE090, 0xF0A0};
  uint32_t at = p.address + 8;
  EXPECT_EQ(word_at(at), isa::lui(Reg::t2, 1));
  at += 4;
  // $t1 restarts at zero for each base and grows by 0x10000 per case. For base 0x1010 and k = 3,
  // $a0 becomes 0x10100000 + 0x30000, which must equal lui of 0x1013.
  for (uint16_t x : bases) {
    EXPECT_EQ(word_at(at), isa::imm(Op::addiu, Reg::t1, Reg::zero, 0));
    at += 4;
    for (uint16_t k = 0; k < 16; ++k) {
      const uint32_t err = p.labels.at("inst_error");
      // Build this list before moving at: the branch is the fifth word, so its offset is taken
      // from at + 16.
      const std::vector<uint32_t> want = {
          isa::lui(Reg::a0, x),
          isa::lui(Reg::t0, x + k),
          isa::r3(Op::addu, Reg::a0, Reg::a0, Reg::t1),
          isa::r3(Op::addu, Reg::t1, Reg::t1, Reg::t2),
          isa::branch(Op::bne, Reg::t0, Reg::a0, *isa::branch_offset(at + 16, err)),
          0};
      for (uint32_t w : want) {
        EXPECT_EQ(word_at(at), w) << std::hex << x << " " << k;
        at += 4;
      }
    }
  }
  EXPECT_EQ(at + 32, p.address + p.size);  // the frame's epilogue and tail follow directly
}

TEST(Image, SameSeedSameBytes) {
  EXPECT_EQ(files::build_image().elf, image().elf);
  // The binary holds the text words and 16 bytes more.
  EXPECT_EQ(image().bin.size(), image().linked.text.size() * 4 + 16);
}

}  // namespace
