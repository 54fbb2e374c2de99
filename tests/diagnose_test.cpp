// Diagnosis of failing routines on patched copies of the default image and on faulty cores: the
// failure names the routine, the source line of the case, the instruction and its operands, the
// value it produced and the value the case expects; an exception names its cause and EPC.
#include "run/diagnose.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "core_images.hpp"
#include "family_fixture.hpp"
#include "files/image_elf.hpp"
#include "inst/fail.hpp"
#include "inst/frame.hpp"
#include "isa/semantics.hpp"
#include "object/elf_sections.hpp"
#include "run/output.hpp"
#include "run/report.hpp"
#include "run/run_image.hpp"

namespace bp::test {
namespace {

using fixture::case_address;
using fixture::case_words;
using fixture::default_image;
using isa::Op;
using isa::Reg;

const image::Linked& linked() { return default_image().linked; }

// The default ELF with words replaced at their addresses, found through the .text header.
std::vector<uint8_t> patched(const std::vector<std::pair<uint32_t, uint32_t>>& words) {
  std::vector<uint8_t> elf = default_image().elf;
  const auto sections = object::read_sections(elf);
  const object::SectionHeader* text = nullptr;
  for (const auto& s : sections.value())
    if (s.name == ".text") text = &s;
  for (const auto& [address, word] : words) {
    const size_t at = text->offset + (address - text->addr);
    for (int i = 0; i < 4; ++i) elf.at(at + i) = static_cast<uint8_t>(word >> (8 * i));
  }
  return elf;
}

struct Diagnosed {
  run::Report report;
  std::vector<run::Failure> failures;
};
Diagnosed diagnose(const std::vector<uint8_t>& elf, core::Options options = {}) {
  auto image = core::load_elf(elf);
  EXPECT_TRUE(image) << image.error();
  Diagnosed d{run::run_loaded(image.value(), options), {}};
  d.failures = run::diagnose(image.value(), elf, options, d.report);
  return d;
}

// A case's straight-line words up to the instruction under test, evaluated: the registers its
// constant loads set, and the index of the first word of `op`.
struct Evaluated {
  std::array<uint32_t, 32> reg{};
  size_t at = 0;
};
Evaluated evaluate(const std::vector<uint32_t>& words, Op op) {
  Evaluated e;
  for (; e.at < words.size(); ++e.at) {
    const isa::Decoded d = isa::decode(words[e.at]);
    if (d.op == op) return e;
    if (!isa::writes_register(d.op)) continue;
    const isa::Form f = isa::info(d.op).form;
    const unsigned dest = f == isa::Form::r3 || f == isa::Form::shift ? d.rd : d.rt;
    e.reg[dest] = isa::result(d.op, e.reg[d.rs], e.reg[d.rt], d.imm, d.sa);
  }
  throw std::runtime_error("no such instruction in the case");
}

// The first case of routine `number` whose instruction `op` gives another result as `twin`.
struct Telling {
  size_t k = 0;
  uint32_t address = 0;  // of the instruction under test
  uint32_t word = 0;
  Evaluated e;
};
Telling first_telling(int number, Op op, Op twin) {
  for (size_t k = 1; k < 302; ++k) {
    const auto words = case_words(linked(), number, k);
    Telling t{k, 0, 0, evaluate(words, op)};
    t.word = words[t.e.at];
    const isa::Decoded d = isa::decode(t.word);
    auto r = [&](Op o) { return isa::result(o, t.e.reg[d.rs], t.e.reg[d.rt], d.imm, d.sa); };
    if (r(op) == r(twin)) continue;
    t.address = case_address(linked(), number, k) + static_cast<uint32_t>(4 * t.e.at);
    return t;
  }
  throw std::runtime_error("no telling case");
}

// The same word with another function code: slt and sltu, srl and sra share their fields.
uint32_t twin_word(uint32_t word, Op twin) { return (word & ~0x3Fu) | isa::info(twin).funct; }

std::string hex(uint32_t v) { return run::hex32(v); }

TEST(Diagnose, NearTwinOfTheInstructionUnderTest) {
  struct Row {
    int number;
    const char* routine;
    Op op, twin;
    const char* file;
    const char* text;  // of the twin, which the patched image executes
  };
  const Row rows[] = {
      {8, "n8_slt_test", Op::slt, Op::sltu, "src/inst/n8_slt.S", "sltu $v0,$t0,$t1"},
      {35, "n35_srl_test", Op::srl, Op::sra, "src/inst/n35_srl.S", "sra $v0,$t0,"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.routine);
    const Telling t = first_telling(row.number, row.op, row.twin);
    const uint32_t twin = twin_word(t.word, row.twin);
    const Diagnosed d = diagnose(patched({{t.address, twin}}));
    EXPECT_EQ(d.report.passed, 35u);
    ASSERT_EQ(d.failures.size(), 1u);
    const run::Failure& f = d.failures[0];
    const isa::Decoded x = isa::decode(twin);
    EXPECT_EQ(f.test, static_cast<uint32_t>(row.number));
    EXPECT_EQ(f.name, row.routine);
    EXPECT_EQ(f.file, row.file);
    EXPECT_EQ(f.line, 9 + t.k);
    EXPECT_TRUE(f.instruction.starts_with(row.text)) << f.instruction;
    const uint32_t a = t.e.reg[x.rs], b = t.e.reg[x.rt];
    const std::string operands =
        row.op == Op::slt ? "$t0=" + hex(a) + " $t1=" + hex(b) : "$t0=" + hex(b);
    EXPECT_EQ(f.operands, operands);
    EXPECT_EQ(f.result, isa::result(row.twin, a, b, x.imm, x.sa));
    EXPECT_EQ(f.expected, isa::result(row.op, a, b, x.imm, x.sa));
    EXPECT_FALSE(f.exception);
  }
}

TEST(Diagnose, WrongExpectedValueNamesItsLoad) {
  // The expected value of case 5 of the or routine loses its lowest bit: the last word that
  // writes $v1 before the or is the end of its constant load. The or still gives what the case
  // map expects, so the load is the instruction named, with what it left in $v1.
  const auto words = case_words(linked(), 7, 5);
  const Evaluated e = evaluate(words, Op::or_);
  size_t load = e.at;
  while (isa::decode(words[load]).rt != Reg::v1) --load;
  const Diagnosed d =
      diagnose(patched({{case_address(linked(), 7, 5) + 4 * load, words[load] ^ 1u}}));
  ASSERT_EQ(d.failures.size(), 1u);
  const run::Failure& f = d.failures[0];
  EXPECT_EQ(f.name, "n7_or_test");
  EXPECT_EQ(f.file, "src/inst/n7_or.S");
  EXPECT_EQ(f.line, 14u);
  const std::string load_text =
      std::string(isa::info(isa::decode(words[load]).op).mnemonic) + " $v1,";
  EXPECT_TRUE(f.instruction.starts_with(load_text)) << f.instruction;
  const uint32_t a = e.reg[Reg::t0], b = e.reg[Reg::t1];
  EXPECT_EQ(f.result, (a | b) ^ 1u);
  EXPECT_EQ(f.expected, a | b);
}

// The compare's two registers told apart by the case map: the one it names is the result,
// whichever side of the compare it stands on, and the value is the map's (or, against a
// reference register, that register's). Each row patches one word of a case of the default
// image. Result and expected swapped on any path shows here.
TEST(Diagnose, ResultAndExpectedOnEveryKindOfCompare) {
  using Words = std::vector<uint32_t>;
  auto at = [](const Words& w, uint32_t word) {
    const auto it = std::find(w.begin(), w.end(), word);
    if (it == w.end()) throw std::runtime_error("word not in the case");
    return static_cast<uint32_t>(4 * (it - w.begin()));
  };
  struct Row {
    const char* what;
    int number;
    size_t k;                 // the case's source line is 9 + k
    uint32_t from, to;        // the word patched
    const char* instruction;  // the instruction named, or the start of it
    uint32_t result, expected;
  };
  // The jal case links three times; the second link, which $a1 holds, is the third jal's, the
  // one of the block the case enters first.
  const Words jal_case = case_words(linked(), 14, 1);
  uint32_t jal_link = 0;
  for (size_t i = 0, seen = 0; i < jal_case.size(); ++i)
    if (isa::decode(jal_case[i]).op == Op::jal && ++seen == 3)
      jal_link = case_address(linked(), 14, 1) + 4 * static_cast<uint32_t>(i) + 8;
  ASSERT_NE(jal_link, 0u);
  const Row rows[] = {
      // lui $a0,0 under test against the reference lui $t0,0, compared as bne $t0,$a0
      {"computed second, expected by lui first", 1, 3, isa::lui(Reg::a0, 0),
       isa::lui(Reg::a0, 0x100), "lui $a0,0x100", 0x01000000, 0},
      // the delay slot's addiu against the reference addiu $s6,$t0,-32477 before the jump
      {"both computed by addiu from another register", 18, 2,
       isa::imm(Op::addiu, Reg::t1, Reg::t0, static_cast<uint16_t>(-32477)),
       isa::imm(Op::addiu, Reg::t1, Reg::t0, static_cast<uint16_t>(-32476)), "addiu $t1,$t0,-32476",
       0x80018124, 0x80018123},
      // nothing in the case writes $t1 any more: what it still holds, the switch register's
      // address the sequencer left in it, is the result
      {"the computed register not written", 18, 2,
       isa::imm(Op::addiu, Reg::t1, Reg::t0, static_cast<uint16_t>(-32477)), isa::kNop,
       "bne $t1,$s6,inst_error", 0xFFFFFFF4, 0x80018123},
      // the third link plus 28 against the second link, compared as bne $a2,$a1
      {"both from links", 14, 1, isa::imm(Op::addiu, Reg::a2, Reg::a2, 24),
       isa::imm(Op::addiu, Reg::a2, Reg::a2, 28), "jal ", jal_link + 4, jal_link},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Words words = case_words(linked(), row.number, row.k);
    const uint32_t address = case_address(linked(), row.number, row.k) + at(words, row.from);
    const Diagnosed d = diagnose(patched({{address, row.to}}));
    ASSERT_EQ(d.failures.size(), 1u);
    const run::Failure& f = d.failures[0];
    EXPECT_EQ(f.line, 9 + row.k);
    EXPECT_TRUE(f.instruction.starts_with(row.instruction)) << f.instruction;
    EXPECT_EQ(f.result, row.result);
    EXPECT_EQ(f.expected, row.expected);
  }
}

TEST(Diagnose, OverflowPlantedInAnAddCase) {
  // Both operands of case 3 of the add routine get the upper half 0x7fff.
  const auto words = case_words(linked(), 21, 3);
  const uint32_t at = case_address(linked(), 21, 3);
  std::vector<std::pair<uint32_t, uint32_t>> patch;
  for (size_t i = 0; i < words.size(); ++i) {
    const isa::Decoded d = isa::decode(words[i]);
    if (d.op == Op::lui && (d.rt == Reg::t0 || d.rt == Reg::t1))
      patch.push_back({at + 4 * static_cast<uint32_t>(i), isa::lui(Reg(d.rt), 0x7FFF)});
  }
  ASSERT_EQ(patch.size(), 2u) << "both operands of the case take lui and ori";
  const Diagnosed d = diagnose(patched(patch));
  EXPECT_EQ(d.report.end, core::End::exception_loop);
  ASSERT_EQ(d.failures.size(), 1u);
  const run::Failure& f = d.failures[0];
  ASSERT_TRUE(f.exception);
  EXPECT_EQ(f.exception->code, core::ExcCode::overflow);
  const Evaluated e = evaluate(words, Op::add);
  EXPECT_EQ(f.exception->epc, at + 4 * e.at);
  EXPECT_EQ(f.test, 21u);
  EXPECT_EQ(f.name, "n21_add_test");
  EXPECT_EQ(f.file, "src/inst/n21_add.S");
  EXPECT_EQ(f.line, 12u);
  EXPECT_EQ(f.instruction, "add $v0,$t0,$t1");
  EXPECT_TRUE(f.operands.starts_with("$t0=0x7fff")) << f.operands;
}

// Words planted at the start of case 5 of the slt routine (source line 14) that send an access
// where nothing answers. The failure names the instruction that made it; for a fetch, the jump
// that sent the core there, whose delay slot (the case's next word) has run.
TEST(Diagnose, BusErrorsNameTheAccessAndTheInstruction) {
  const uint32_t at = case_address(linked(), 8, 5);
  struct Row {
    const char* what;
    std::vector<uint32_t> words;
    core::BusCycle cycle;
    uint32_t address;
    uint32_t by;  // the word the failure names
    const char* instruction;
    const char* operands;
  };
  const Row rows[] = {
      {"load",
       {isa::mem(Op::lw, Reg::t0, Reg::zero, 0x10)},
       core::BusCycle::load,
       0x10,
       0,
       "lw $t0,16($zero)",
       "address 0x00000010"},
      {"store",
       {isa::mem(Op::sw, Reg::t0, Reg::zero, 0x20)},
       core::BusCycle::store,
       0x20,
       0,
       "sw $t0,32($zero)",
       nullptr},
      {"jump to address 0", {isa::jr(Reg::zero)}, core::BusCycle::fetch, 0, 0, "jr $zero", ""},
      {"jump out of boot memory",
       {isa::jump(Op::j, 0xB0000000)},
       core::BusCycle::fetch,
       0xB0000000,
       0,
       "j b0000000",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::pair<uint32_t, uint32_t>> patch;
    for (size_t i = 0; i < row.words.size(); ++i)
      patch.push_back({at + 4 * static_cast<uint32_t>(i), row.words[i]});
    const Diagnosed d = diagnose(patched(patch));
    EXPECT_EQ(d.report.end, core::End::bus_error);
    ASSERT_TRUE(d.report.bus_error);
    EXPECT_EQ(d.report.bus_error->cycle, row.cycle);
    EXPECT_EQ(d.report.bus_error->address, row.address);
    ASSERT_EQ(d.failures.size(), 1u) << "routines 1 to 7 passed";
    const run::Failure& f = d.failures[0];
    ASSERT_TRUE(f.bus_error);
    EXPECT_EQ(f.bus_error->address, row.address);
    EXPECT_EQ(f.pc, at + 4 * row.by);
    EXPECT_EQ(f.test, 8u);
    EXPECT_EQ(f.name, "n8_slt_test");
    EXPECT_EQ(f.file, "src/inst/n8_slt.S");
    EXPECT_EQ(f.line, 14u);
    EXPECT_EQ(f.instruction, row.instruction);
    if (row.operands) {
      EXPECT_EQ(f.operands, row.operands);
    }
    EXPECT_FALSE(f.exception);
  }
}

// A jump to a misaligned address traps on the fetch: the exception names the jump, not the
// address, which holds no code of its own.
TEST(Diagnose, MisalignedFetchNamesTheJumpThatSentTheCore) {
  const uint32_t at = case_address(linked(), 8, 5);
  const Diagnosed d = diagnose(
      patched({{at, isa::imm(Op::addiu, Reg::t9, Reg::zero, 2)}, {at + 4, isa::jr(Reg::t9)}}));
  EXPECT_EQ(d.report.end, core::End::exception_loop);
  ASSERT_EQ(d.failures.size(), 1u);
  const run::Failure& f = d.failures[0];
  ASSERT_TRUE(f.exception);
  EXPECT_EQ(f.exception->code, core::ExcCode::address_load);
  EXPECT_EQ(f.exception->bad_address, 2u);
  EXPECT_EQ(f.pc, at + 4);
  EXPECT_EQ(f.name, "n8_slt_test");
  EXPECT_EQ(f.line, 14u);
  EXPECT_EQ(f.instruction, "jr $t9");
  EXPECT_EQ(f.operands, "$t9=0x00000002");
}

// Past the reset block's loops, with nothing but zero words, the core runs on to the end of boot
// memory: the failure names the last word it ran, which the image does not hold.
TEST(Diagnose, RunningOffTheEndOfBootMemory) {
  const auto elf = make_elf({isa::jump(Op::j, 0xBFC00400), kNop});
  const Diagnosed d = diagnose(elf);
  ASSERT_TRUE(d.report.bus_error);
  EXPECT_EQ(d.report.bus_error->address, 0xBFC10000u);
  ASSERT_EQ(d.failures.size(), 1u);
  const run::Failure& f = d.failures[0];
  EXPECT_EQ(f.pc, 0xBFC0FFFCu);
  EXPECT_EQ(f.file, "0xbfc0fffc");
  EXPECT_EQ(f.name, "");
  std::ostringstream text;
  run::Report r = d.report;
  r.failures = d.failures;
  run::write_summary(text, r);
  EXPECT_TRUE(
      text.str().starts_with("failure: 0xbfc0fffc (no code at this address)  bus error: "
                             "word fetch at 0xbfc10000, the word after 0xbfc0fffc\n"))
      << text.str();
}

TEST(Diagnose, FaultyCoreIsCaughtAtTheInstructionThatDeviates) {
  const Telling t = first_telling(8, Op::slt, Op::sltu);
  core::Options o;
  ASSERT_TRUE(o.faults.add("slt-unsigned"));
  const Diagnosed d = diagnose(default_image().elf, o);
  ASSERT_FALSE(d.failures.empty());
  const run::Failure& f = d.failures[0];
  EXPECT_EQ(f.name, "n8_slt_test");
  EXPECT_EQ(f.line, 9 + t.k);
  EXPECT_EQ(f.instruction, "slt $v0,$t0,$t1");
  const uint32_t a = t.e.reg[Reg::t0], b = t.e.reg[Reg::t1];
  EXPECT_EQ(f.operands, "$t0=" + hex(a) + " $t1=" + hex(b));
  EXPECT_EQ(f.result, a < b ? 1u : 0u);
  EXPECT_EQ(f.expected, isa::result(Op::slt, a, b, 0, 0));
}

// Cases gone wrong on a faulty core, or through a patched transfer of the default image, each
// failure pinned whole: the instruction that deviates or sent the core to the failure jump, its
// operands and what it did, and the compared values (none for a failure jump). A message of a
// deviation changed, a load's or a store's deviation blamed on the wrong step, or taken and not
// taken mixed up shows here.
TEST(Diagnose, CasesGoneWrongPinnedWhole) {
  struct Row {
    const char* what;  // a fault, or the transfer patched
    int number;
    uint32_t line;
    uint32_t from, to;  // the patched transfer, matched on its upper half
    const char* instruction;
    const char* operands;
    uint32_t result, expected;
  };
  const uint32_t beq_s5_s5 = isa::branch(Op::beq, Reg::s5, Reg::s5, 0),
                 beq_s5_zero = isa::branch(Op::beq, Reg::s5, Reg::zero, 0);
  const Row rows[] = {
      {"no-delay-slot", 16, 10, 0, 0, "beq $s5,$s5,bfc0c660",
       "$s5=0x00000001; the delay slot did not run", 0xbfc00498, 0x80020000},
      {"load-delay-slot", 18, 13, 0, 0, "lw $t2,28960($t0)",
       "$t0=0x80020000 address 0x80027120; delivered 0x00000001, MIPS-I loads 0x80018123", 1,
       0x80018123},
      {"stuck:lw:3:1", 6, 14, 0, 0, "lw $v0,-32000($v0)",
       "$v0=0x80037854 address 0x8002fb54; delivered 0xd24d298a, MIPS-I loads 0xd24d2982",
       0xd24d298a, 0xd24d2982},
      {"the branch that must be taken never is", 16, 10, beq_s5_s5, beq_s5_zero,
       "beq $s5,$zero,bfc0c660", "$s5=0x00000001; not taken, on to the failure jump", 0, 0},
      {"the branch that must not be taken turned into one that is", 16, 10, beq_s5_zero,
       isa::branch(Op::bne, Reg::s5, Reg::zero, 0), "bne $s5,$zero,bfc0c658",
       "$s5=0x00000001; taken, on to the failure jump", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    core::Options o;
    std::vector<uint8_t> elf = default_image().elf;
    if (row.from == 0) {
      ASSERT_TRUE(o.faults.add(row.what));
    } else {
      const std::vector<uint32_t> words = case_words(linked(), row.number, row.line - 9);
      size_t i = 0;
      while (i < words.size() && (words[i] & 0xFFFF0000u) != row.from) ++i;
      ASSERT_LT(i, words.size());
      elf =
          patched({{case_address(linked(), row.number, row.line - 9) + 4 * static_cast<uint32_t>(i),
                    row.to | (words[i] & 0xFFFFu)}});
    }
    const Diagnosed d = diagnose(elf, o);
    const run::Failure* f = nullptr;
    for (const run::Failure& x : d.failures)
      if (x.test == static_cast<uint32_t>(row.number)) f = &x;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, std::string(inst::routine(row.number).symbol()));
    EXPECT_EQ(f->file, "src/" + inst::routine(row.number).module() + ".S");
    EXPECT_EQ(f->line, row.line);
    EXPECT_EQ(f->instruction, row.instruction);
    EXPECT_EQ(f->operands, row.operands);
    EXPECT_EQ(f->result, row.result);
    EXPECT_EQ(f->expected, row.expected);
    EXPECT_FALSE(f->exception);
  }
}

TEST(Diagnose, BranchCaseNamesTheTransferUnderTest) {
  // Case 101 of the beq routine has equal operands; its backward beq turned into bne stays put,
  // so $v0 keeps 0 where the first tag is expected.
  const auto words = case_words(linked(), 4, 101);
  const uint32_t at = case_address(linked(), 4, 101);
  size_t back = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const isa::Decoded d = isa::decode(words[i]);
    if (d.op == Op::beq && d.rs == Reg::t0 && d.rt == Reg::t1) back = i;
  }
  ASSERT_NE(back, 0u);
  const uint32_t bne = (words[back] & 0x03FFFFFFu) | uint32_t{isa::info(Op::bne).opcode} << 26;
  const Diagnosed d = diagnose(patched({{at + 4 * static_cast<uint32_t>(back), bne}}));
  ASSERT_EQ(d.failures.size(), 1u);
  const run::Failure& f = d.failures[0];
  EXPECT_EQ(f.line, 110u);
  EXPECT_TRUE(f.instruction.starts_with("bne $t0,$t1,")) << f.instruction;
  const Evaluated e = evaluate(words, Op::bne);
  EXPECT_EQ(f.operands,
            "$t0=" + hex(e.reg[Reg::t0]) + " $t1=" + hex(e.reg[Reg::t1]) + "; not taken");
  EXPECT_EQ(f.result, 0u);
  EXPECT_EQ(f.expected, e.reg[Reg::t4]);
}

TEST(Diagnose, WithoutLineTableTheRoutineSymbolPlacesTheCase) {
  const Telling t = first_telling(8, Op::slt, Op::sltu);
  std::vector<uint8_t> elf = patched({{t.address, twin_word(t.word, Op::sltu)}});
  // Renaming the section hides the table; the symbols stay.
  const std::string from = ".debug_line", to = ".debug_lin_";
  const auto at = std::search(elf.begin(), elf.end(), from.begin(), from.end());
  ASSERT_NE(at, elf.end());
  std::copy(to.begin(), to.end(), at);
  const Diagnosed d = diagnose(elf);
  ASSERT_EQ(d.failures.size(), 1u);
  const run::Failure& f = d.failures[0];
  const core::Image image = core::load_elf(elf).value();
  const object::Symbol* routine = image.find("n8_slt_test");
  char where[64];
  std::snprintf(where, sizeof where, "n8_slt_test+0x%x", t.address + 4 - routine->value);
  EXPECT_EQ(f.file, where);  // the compare after the instruction under test
  EXPECT_EQ(f.line, 0u);
  EXPECT_TRUE(f.instruction.starts_with("sltu $v0,$t0,$t1"));
}

// A case map of one routine, test 1 at 0xBFC00008 of `size` bytes, with one case over all of it
// and its one check: the compare at `check` of `reg` with `other`, which should hold `expected`.
std::vector<uint8_t> one_case(uint32_t size, uint32_t check, Reg reg, Reg other, uint32_t expected,
                              std::string mnemonic) {
  object::CaseMap m;
  m.routines.push_back({1, 0xBFC00008, 0xBFC00008 + size, 0, 1, std::move(mnemonic)});
  m.cases.push_back({0xBFC00008, 0xBFC00008 + size, 1, 0, 1});
  m.checks.push_back({check, expected, reg, other, object::CheckKind::value});
  return object::case_map_bytes(m);
}

// Hand-made images with symbols and a case map. n1_x_test computes 5 - 3 and expects 3: its
// compare branches to the routine's inst_error, whose tail shows test 1 with no pass. In the
// second image the compare puts the expected value first and the result, a constant loaded in
// the delay slot of a branch not taken, second: the case map says which is which. Without a case
// map the report is the instruction that differs from MIPS-I, here none.
TEST(Diagnose, HandMadeImageWithSymbolsOnly) {
  using test::li;
  struct Row {
    const char* what;
    std::vector<uint32_t> body;  // from n1_x_test, seven words, the compare the fifth
    bool mapped;                 // the compare of $v0 with $v1, which should hold 3
    const char* file;
    const char* instruction;
    const char* operands;
    uint32_t result, expected;
  };
  const Row rows[] = {
      {"subu",
       {li(Reg::t0, 5), li(Reg::t1, 3), li(Reg::v1, 3),
        isa::r3(Op::subu, Reg::v0, Reg::t0, Reg::t1), isa::branch(Op::bne, Reg::v0, Reg::v1, 2),
        kNop, kNop},
       true,
       "n1_x_test+0x10",
       "subu $v0,$t0,$t1",
       "$t0=0x00000005 $t1=0x00000003",
       2,
       3},
      {"delay slot",
       {li(Reg::v1, 3), isa::branch(Op::bne, Reg::zero, Reg::zero, 4), li(Reg::v0, 2), kNop,
        isa::branch(Op::bne, Reg::v1, Reg::v0, 2), kNop, kNop},
       true,
       "n1_x_test+0x10",
       "addiu $v0,$zero,2",
       "",
       2,
       3},
      {"subu without a case map",
       {li(Reg::t0, 5), li(Reg::t1, 3), li(Reg::v1, 3),
        isa::r3(Op::subu, Reg::v0, Reg::t0, Reg::t1), isa::branch(Op::bne, Reg::v0, Reg::v1, 2),
        kNop, kNop},
       false,
       "n1_x_test",
       "(no instruction of the routine differs from MIPS-I)",
       "",
       0,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint32_t> image = {li(Reg::s1, -0xFF0), isa::lui(Reg::t2, 0x0100)};
    image.insert(image.end(), row.body.begin(), row.body.end());
    image.insert(image.end(), {isa::mem(Op::sw, Reg::t2, Reg::s1, 0),  // inst_error
                               isa::jump(Op::j, kIdle), kNop});
    image.resize((kIdle - 0xBFC00000) / 4 + 2, kNop);
    image[(kIdle - 0xBFC00000) / 4] = test::beq_zero(-1);
    const auto elf =
        make_elf(image, {},
                 {symbol("n1_x_test", 0xBFC00008, 0x28, elf::STB_GLOBAL, elf::STT_FUNC),
                  symbol("inst_error", 0xBFC00024), symbol("test_finish", kIdle)},
                 {},
                 row.mapped ? one_case(0x28, 0xBFC00018, Reg::v0, Reg::v1, 3, "subu")
                            : std::vector<uint8_t>{});
    const Diagnosed d = diagnose(elf);
    ASSERT_EQ(d.report.routines.size(), 1u);
    ASSERT_EQ(d.failures.size(), 1u);
    const run::Failure& f = d.failures[0];
    EXPECT_EQ(f.test, 1u);
    EXPECT_EQ(f.name, "n1_x_test");
    EXPECT_EQ(f.file, row.file);
    EXPECT_EQ(f.line, 0u);
    EXPECT_EQ(f.instruction, row.instruction);
    EXPECT_EQ(f.operands, row.operands);
    EXPECT_EQ(f.result, row.result);
    EXPECT_EQ(f.expected, row.expected);
  }
}

// A one-routine image with symbols and a case map: `body` at 0xBFC00008 as routine `name`
// (n1_<mnemonic>_test), ending in a compare of $v0 with $v1, which should hold `expected`, that
// branches to inst_error, whose tail shows test 1 with no pass.
std::vector<uint8_t> routine_image(const std::string& name, std::vector<uint32_t> body,
                                   uint32_t expected) {
  std::vector<uint32_t> code = {li(Reg::s1, -0xFF0), isa::lui(Reg::t2, 0x0100)};
  body.push_back(isa::branch(Op::bne, Reg::v0, Reg::v1, 2));
  body.push_back(kNop);
  body.push_back(kNop);
  code.insert(code.end(), body.begin(), body.end());
  const auto error = static_cast<uint32_t>(0xBFC00000 + 4 * code.size());
  code.insert(code.end(), {isa::mem(Op::sw, Reg::t2, Reg::s1, 0), isa::jump(Op::j, kIdle), kNop});
  code.resize((kIdle - 0xBFC00000) / 4 + 2, kNop);
  code[(kIdle - 0xBFC00000) / 4] = beq_zero(-1);
  const auto size = static_cast<uint32_t>(4 * body.size());
  const std::string mnemonic = name.substr(3, name.size() - 3 - 5);
  return make_elf(code, {},
                  {symbol(name, 0xBFC00008, size, elf::STB_GLOBAL, elf::STT_FUNC),
                   symbol("inst_error", error), symbol("test_finish", kIdle)},
                  {}, one_case(size, 0xBFC00008 + size - 12, Reg::v0, Reg::v1, expected, mnemonic));
}

// The new instructions named with their operands and what they did against MIPS-I: a multiply
// read back through HI, a byte load and a byte store through RAM, a linking branch.
TEST(Diagnose, NewInstructionsNamedWithTheirResults) {
  const uint32_t ram = isa::lui(Reg::t0, 0x8002);
  const std::vector<uint32_t> mult = {li(Reg::t0, -1), li(Reg::t1, 2),
                                      isa::muldiv(Op::mult, Reg::t0, Reg::t1),
                                      isa::move_from(Op::mfhi, Reg::v0), kNop};
  struct Row {
    const char* fault;  // nullptr: the case expects the wrong value
    std::string routine;
    std::vector<uint32_t> body;
    std::string instruction, operands;
    uint32_t result, expected;
  };
  const Row rows[] = {
      {"hi-lo-swapped", "n1_mult_test", mult + std::vector<uint32_t>{li(Reg::v1, -1)},
       "mult $t0,$t1",
       "$t0=0xffffffff $t1=0x00000002; gave HI 0xfffffffe LO 0xffffffff, MIPS-I gives HI "
       "0xffffffff LO 0xfffffffe",
       0xFFFFFFFE, 0xFFFFFFFF},
      // No deviation: the instruction under test is the multiply behind the mfhi.
      {nullptr, "n1_mult_test", mult + std::vector<uint32_t>{li(Reg::v1, 5)}, "mult $t0,$t1",
       "$t0=0xffffffff $t1=0x00000002", 0xFFFFFFFF, 5},
      {"lb-zero-extend",
       "n1_lb_test",
       {ram, li(Reg::t3, 0x80), isa::mem(Op::sb, Reg::t3, Reg::t0, 1),
        isa::mem(Op::lb, Reg::v0, Reg::t0, 1), kNop, li(Reg::v1, -128)},
       "lb $v0,1($t0)",
       "$t0=0x80020000 address 0x80020001 word 0x00008000; delivered 0x00000080, MIPS-I loads "
       "0xffffff80",
       0x80,
       0xFFFFFF80},
      {"sb-wrong-lane",
       "n1_sb_test",
       {ram, li(Reg::t3, 0x12), isa::mem(Op::sb, Reg::t3, Reg::t0, 1),
        isa::mem(Op::lw, Reg::v0, Reg::t0, 0), kNop, li(Reg::v1, 0x1200)},
       "sb $t3,1($t0)",
       "$t3=0x00000012 $t0=0x80020000 address 0x80020001 word 0x00000000; the word holds "
       "0x00120000 after storing 0x00000012, MIPS-I leaves 0x00001200",
       0x00120000,
       0x1200},
      {"bltzal-no-link",
       "n1_bltzal_test",
       {li(Reg::t0, -1), isa::branch_zero(Op::bltzal, Reg::t0, 1), kNop, kNop,
        isa::r3(Op::addu, Reg::v0, Reg::ra, Reg::zero), isa::lui(Reg::v1, 0xBFC0),
        isa::imm(Op::ori, Reg::v1, Reg::v1, 0x14)},
       "bltzal $t0,bfc00014",
       "$t0=0xffffffff; left $ra = 0x00000000, MIPS-I links 0xbfc00014",
       0,
       0xBFC00014},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault ? row.fault : row.routine);
    core::Options o;
    if (row.fault) {
      ASSERT_TRUE(o.faults.add(row.fault));
    }
    const Diagnosed d = diagnose(routine_image(row.routine, row.body, row.expected), o);
    ASSERT_EQ(d.failures.size(), 1u);
    const run::Failure& f = d.failures[0];
    EXPECT_EQ(f.name, row.routine);
    EXPECT_EQ(f.instruction, row.instruction);
    EXPECT_EQ(f.operands, row.operands);
    EXPECT_EQ(f.result, row.result);
    EXPECT_EQ(f.expected, row.expected);
  }
}

// A case template of another shape, written through the failure helper: the nor's result moved
// on to $a3 by an extra instruction, the expected value copied into $t7 from $s5 rather than
// loaded there, and the compare naming $t7 first, so that nothing in the shape tells result from
// expected. Routine 28 of the default image in that shape, on a core whose nor computes or, is
// diagnosed through the case map: the case's line, the nor, $a3 as the result.
struct Operands {
  uint32_t a, b;
};
constexpr Operands kShapeOperands[] = {{0x0F0F0000, 0x00FF00FF}, {0x12345678, 0x9ABCDEF0}};

void write_other_shape(image::Asm& a, const inst::Context&) {
  for (const Operands& o : kShapeOperands) {
    a.case_line();
    a.li(Reg::t0, o.a).li(Reg::t1, o.b).li(Reg::s5, ~(o.a | o.b));
    a.word(isa::r3(Op::nor, Reg::v0, Reg::t0, Reg::t1));
    a.copy(Reg::a3, Reg::v0);
    a.copy(Reg::t7, Reg::s5);
    inst::expect(a, Reg::a3, Reg::t7, ~(o.a | o.b), inst::Slot::nop, inst::Order::holder_first);
  }
}

TEST(Diagnose, CaseTemplateOfAnotherShapeThroughTheCaseMap) {
  const object::BuildOptions build;
  inst::Routine nor = inst::routine(28);
  nor.writer = write_other_shape;
  std::vector<image::Module> modules = files::modules(build);
  for (image::Module& m : modules)
    if (m.number == 28) m = inst::routine_module({nor, build});
  const std::vector<uint8_t> elf =
      files::image_elf(image::link(std::move(modules), files::kTextBase), build);
  core::Options o;
  ASSERT_TRUE(o.faults.add("nor-as-or"));
  const Diagnosed d = diagnose(elf, o);
  const auto f = std::find_if(d.failures.begin(), d.failures.end(),
                              [](const run::Failure& x) { return x.test == 28; });
  ASSERT_NE(f, d.failures.end());
  EXPECT_EQ(f->name, "n28_nor_test");
  EXPECT_EQ(f->file, "src/inst/n28_nor.S");
  EXPECT_EQ(f->line, 10u);  // the first case
  EXPECT_EQ(f->instruction, "nor $v0,$t0,$t1");
  const uint32_t a = kShapeOperands[0].a, b = kShapeOperands[0].b;
  EXPECT_EQ(f->operands, "$t0=" + hex(a) + " $t1=" + hex(b) + "; gave " + hex(a | b) +
                             ", MIPS-I gives " + hex(~(a | b)));
  EXPECT_EQ(f->result, a | b);
  EXPECT_EQ(f->expected, ~(a | b));
}

TEST(Diagnose, PassingRunHasNoFailures) {
  const Diagnosed d = diagnose(default_image().elf);
  EXPECT_EQ(d.report.verdict, core::Verdict::pass);
  EXPECT_TRUE(d.failures.empty());
}

}  // namespace
}  // namespace bp::test
