// The ALU, shift and memory routines on the reference core: the image passes as built from any
// seed, and one wrong word in one routine makes that routine, and no other, fail.
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "family_fixture.hpp"
#include "files/image_elf.hpp"
#include "inst/catalogue.hpp"
#include "inst/routines.hpp"
#include "run/run_image.hpp"

namespace {

using namespace bp;
using isa::Op;
using isa::Reg;

// Goes through the ELF form of the image, then loads and runs it. An error becomes an exception,
// so a test whose image cannot run ends as failed instead of reading a report that is not there.
run::Report run_image(const image::Linked& l) {
  const auto r = run::run_image(files::image_elf(l, {}));
  if (!r) throw std::runtime_error(r.error());
  return r.value();
}

std::vector<uint32_t> module_words(const image::Linked& l, int number) {
  std::vector<uint32_t> w;
  for (const image::Line& line : l.modules[fixture::module_index(l, number)].lines)
    for (const image::Instr& i : line.instrs) w.push_back(i.word);
  return w;
}

TEST(RoutinesOnTheCore, EveryRoutinePassesWhateverTheSeed) {
  const image::Linked& first = fixture::default_image().linked;
  for (uint64_t seed : {files::kDefaultSeed, uint64_t{2}, uint64_t{0xC0FFEE}}) {
    SCOPED_TRACE(seed);
    const image::Linked l =
        seed == files::kDefaultSeed ? first : files::build_image(object::with_seed(seed)).linked;
    if (seed != files::kDefaultSeed) {
      // Another seed draws other vectors for every routine of these families.
      for (const inst::Routine* m : inst::family(inst::write_alu_cases)) {
        // module_index throws for a number that has no module in the image, so routines past the
        // default count are passed over.
        if (m->number > inst::kDefaultRoutines) continue;
        EXPECT_NE(module_words(l, m->number), module_words(first, m->number)) << m->number;
      }
      // The memory routines, 6 (lw) and 12 (sw), are compared by number.
      for (int number : {6, 12}) EXPECT_NE(module_words(l, number), module_words(first, number));
    }
    const run::Report r = run_image(l);
    EXPECT_EQ(r.verdict, core::Verdict::pass);
    EXPECT_EQ(r.passed, 36u);
    ASSERT_EQ(r.routines.size(), 36u);
    for (const run::Routine& routine : r.routines) EXPECT_TRUE(routine.pass) << routine.name;
  }
}

// Changes to the words of one case line.
using Change = std::function<void(std::span<uint32_t>)>;

// The index counts from the first word of the case. twin relies on the instruction under test
// standing directly before this bne.
std::size_t compare_index(std::span<uint32_t> w) {
  for (std::size_t i = 0; i < w.size(); ++i)
    if (isa::decode(w[i]).op == Op::bne) return i;
  throw std::runtime_error("case without a compare");
}
// The expected value one off: bit 0 of the last constant-load word into $v1 flipped.
void wrong_expected(std::span<uint32_t> w) {
  // With the bne at index 5 this visits 4, 3, 2, 1 and 0, then stops, as i is tested before it is
  // decremented. Of a lui and ori pair the ori is met first and the value moves by one; in a lone
  // lui the same flip changes bit 16 of the value.
  for (std::size_t i = compare_index(w); i-- > 0;) {
    const isa::Decoded d = isa::decode(w[i]);
    if ((d.op == Op::lui || d.op == Op::ori || d.op == Op::addiu) && d.rt == Reg::v1) {
      w[i] ^= 1;
      return;
    }
  }
  throw std::runtime_error("case without an expected value");
}
// The instruction under test, right before the compare, replaced by a near twin.
Change twin(Op to) {
  return [to](std::span<uint32_t> w) {
    const isa::Decoded d = isa::decode(w[compare_index(w) - 1]);
    // Only the operation changes: registers, shift amount and immediate are carried over, and the
    // expected value in the case stays that of the original instruction.
    w[compare_index(w) - 1] = isa::encode(to, d.rd, d.rs, d.rt, d.sa, d.imm);
  };
}
Change compare_with(Reg reg) {
  return [reg](std::span<uint32_t> w) {
    uint32_t& bne = w[compare_index(w)];
    // Bits 16-20 are the rt field. $a0 is register 4, so the field becomes 0x00040000, while rs
    // and the branch offset stay.
    bne = (bne & ~0x001F0000u) | uint32_t{reg} << 16;
  };
}
// The first store of register `from` stores `to` instead.
Change store_instead(Reg from, Reg to) {
  return [from, to](std::span<uint32_t> w) {
    for (uint32_t& word : w)
      if (isa::decode(word).op == Op::sw && isa::decode(word).rt == from) {
        word = (word & ~0x001F0000u) | uint32_t{to} << 16;
        return;
      }
    throw std::runtime_error("no such store");
  };
}

TEST(RoutinesOnTheCore, OneWrongWordFailsItsRoutineAlone) {
  struct Fault {
    const char* what;
    int number;
    std::size_t k;  // the case changed; 0 changes every case
    Change change;
  };
  // The twins are put into every case because one case may not tell them apart: slt and sltu
  // differ only when the top bits of the operands differ.
  const Fault faults[] = {
      {"or, first case expects another value", 7, 1, wrong_expected},
      {"slt computed as sltu", 8, 0, twin(Op::sltu)},
      {"add expects another value", 21, 1, wrong_expected},
      {"sub expects another value", 23, 140, wrong_expected},
      {"addi, all-zero case expects another value", 22, 301, wrong_expected},
      {"sltiu computed as slti", 10, 0, twin(Op::slti)},
      {"andi, A-zero case expects another value", 27, 260, wrong_expected},
      {"nor, all-zero case expects another value", 28, 301, wrong_expected},
      {"sll, all-zero case expects another value", 11, 301, wrong_expected},
      {"srl computed as sra", 35, 0, twin(Op::sra)},
      {"sllv computed as srlv", 32, 0, twin(Op::srlv)},
      {"srav, last random case expects another value", 34, 200, wrong_expected},
      {"lw compares the loaded word with the upper pointer", 6, 1, compare_with(Reg::a0)},
      {"lw, last case (D = 0) expects another value", 6, 64, wrong_expected},
      {"sw stores the base in place of the data word", 12, 40, store_instead(Reg::t1, Reg::t0)},
  };
  const image::Linked& built = fixture::default_image().linked;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    image::Linked l = built;
    const std::size_t cases = l.modules[fixture::module_index(l, f.number)].lines.size() - 2 - 8;
    // A k of 140 runs the loop once, for case 140; a k of 0 runs it from 1 to the number of cases.
    for (std::size_t k = f.k ? f.k : 1; k <= (f.k ? f.k : cases); ++k) {
      // Turns the byte address into an index into l.text: a case 0x40 bytes past the base starts
      // at word 16. The patch goes into this copy of the image, so the shared one stays as built
      // for the next fault.
      const std::size_t first = (fixture::case_address(l, f.number, k) - l.base) / 4;
      f.change(std::span(l.text).subspan(first, fixture::case_words(l, f.number, k).size()));
    }
    // A change that altered nothing would leave the image passing, so it is caught here before the
    // run.
    ASSERT_NE(l.text, built.text);
    const run::Report r = run_image(l);
    EXPECT_EQ(r.verdict, core::Verdict::fail);
    EXPECT_EQ(r.passed, 35u);
    ASSERT_EQ(r.routines.size(), 36u);
    for (const run::Routine& routine : r.routines)
      EXPECT_EQ(routine.pass, routine.test != uint32_t(f.number)) << routine.name;
  }
}

}  // namespace
