// The case map: its records byte for byte and the reader's refusals; and the map of built images
// held against the reference core, which at every check must find the compared register holding
// what the map says and the branch going to the routine's reporting tail, every such branch a
// check of the map.
#include "object/case_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/step_loop.hpp"
#include "family_fixture.hpp"
#include "files/image_build.hpp"
#include "isa/isa.hpp"

namespace bp::test {
namespace {

using object::CaseMap;
using object::CheckKind;

CaseMap small_map() {
  CaseMap m;
  m.routines.push_back({7, 0xBFC00100, 0xBFC00180, 0, 2, "or"});
  m.cases.push_back({0xBFC00108, 0xBFC00130, 1, 0, 1});
  m.cases.push_back({0xBFC00160, 0xBFC00168, 0, 1, 2});
  m.checks.push_back({0xBFC00128, 0x12345678, 2, 3, CheckKind::value});
  m.checks.push_back({0xBFC00160, 0, 18, 0, CheckKind::reference});
  m.checks.push_back({0xBFC00164, 0, 0, 0, CheckKind::failure_jump});
  m.index();
  return m;
}

std::string hex_bytes(const std::vector<uint8_t>& b) {
  std::string s;
  char x[4];
  for (uint8_t v : b) std::snprintf(x, sizeof x, "%02x", v), s += x;
  return s;
}

TEST(CaseMap, RecordsPinnedWholeAndReadBack) {
  const std::vector<uint8_t> b = object::case_map_bytes(small_map());
  EXPECT_EQ(hex_bytes(b),
            // header: magic, version 1, sizes 28 28 20 12, zero, 1 routine, 2 cases, 3 checks
            "4250434d"
            "0100"
            "1c00"
            "1c00"
            "1400"
            "0c00"
            "0000"
            "01000000"
            "02000000"
            "03000000"
            // routine 7 from 0xbfc00100 to 0xbfc00180, cases 0 and 1, "or"
            "07000000"
            "0001c0bf"
            "8001c0bf"
            "00000000"
            "02000000"
            "6f72000000000000"
            // case 1 and case 0
            "0801c0bf"
            "3001c0bf"
            "01000000"
            "00000000"
            "01000000"
            "6001c0bf"
            "6801c0bf"
            "00000000"
            "01000000"
            "02000000"
            // checks: value, reference, failure jump
            "2801c0bf"
            "78563412"
            "02"
            "03"
            "00"
            "00"
            "6001c0bf"
            "00000000"
            "12"
            "00"
            "01"
            "00"
            "6401c0bf"
            "00000000"
            "00"
            "00"
            "02"
            "00");
  const auto back = object::parse_case_map(b);
  ASSERT_TRUE(back) << back.error();
  const CaseMap& m = back.value();
  ASSERT_EQ(m.routines.size(), 1u);
  EXPECT_EQ(m.routines[0].mnemonic, "or");
  EXPECT_EQ(m.routines[0].end, 0xBFC00180u);
  ASSERT_EQ(m.checks.size(), 3u);
  EXPECT_EQ(m.checks[1].reg, 18u);
  EXPECT_EQ(m.checks[2].kind, CheckKind::failure_jump);
  const auto found = m.check_at(0xBFC00164);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kase->number, 0u);
  EXPECT_EQ(found->routine->number, 7u);
  EXPECT_FALSE(m.check_at(0xBFC00168));
  EXPECT_EQ(m.routine_at(0xBFC0017C), &m.routines[0]);
  EXPECT_EQ(m.routine_at(0xBFC00180), nullptr);
  EXPECT_EQ(m.routine_at(0xBFC000FC), nullptr);

  // A longer record of a later layout is stepped over by its size.
  std::vector<uint8_t> longer = b;
  longer[12] = 16;  // check records of 16 bytes: each gains four zero bytes
  for (int i = 2; i >= 0; --i)
    longer.insert(longer.begin() + static_cast<long>(b.size() - 12 * (2 - i)), 4, 0);
  const auto read = object::parse_case_map(longer);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().checks[2].address, 0xBFC00164u);
}

TEST(CaseMap, MalformedMapsRefusedWithTheirReason) {
  const std::vector<uint8_t> good = object::case_map_bytes(small_map());
  struct Row {
    const char* what;
    size_t at;  // the byte set
    uint8_t value;
    const char* reason;
  };
  // Offsets: header 0-27, routine 28-55, cases 56-95, checks 96-131.
  const Row rows[] = {
      {"magic", 0, 'X', "case map: not a case map header"},
      {"version", 4, 2, "case map: version 2 is not known (this reads 1)"},
      {"short case record", 10, 16, "case map: records shorter than their layout"},
      {"a check too many", 24, 4, "case map: its records run past the section's end"},
      {"case count of the routine", 44, 1, "case map: cases outside every routine"},
      {"first check of case 0", 56 + 20 + 12, 2, "case map: case 0 lists checks out of order"},
      {"check outside its case", 96, 0x34, "case map: a check at 0xbfc00134 outside its case"},
      {"unknown kind", 96 + 10, 3, "case map: a check of unknown kind 3"},
      {"register 32", 96 + 8, 32, "case map: a check names no register"},
      {"checks out of order", 96 + 12, 0x64, "case map: checks out of address order"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> b = good;
    b.at(row.at) = row.value;
    const auto m = object::parse_case_map(b);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), row.reason);
  }
  const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  EXPECT_EQ(object::parse_case_map(cut).error(),
            "case map: its records run past the section's end");
  EXPECT_EQ(object::parse_case_map({}).error(), "case map: not a case map header");
}

// At every check the reference core runs: the compared register as the map says, the branch to
// the routine's inst_error, not taken. Counts how many checks ran.
struct Holder {
  static constexpr bool kObserve = true;
  const CaseMap& map;
  const std::map<uint32_t, uint32_t>& tails;  // routine number to its inst_error
  size_t ran = 0;

  void on_execute(const core::Core& c, uint32_t pc, const core::Slot&) {
    const auto found = map.check_at(pc);
    if (!found) return;
    ++ran;
    const object::CheckRecord& k = *found->check;
    const uint32_t word = *c.peek(pc);
    const isa::Decoded d = isa::decode(word);
    const uint32_t tail = tails.at(found->routine->number);
    ASSERT_EQ(isa::branch_target(pc, static_cast<uint16_t>(d.imm)), tail) << std::hex << pc;
    switch (k.kind) {
      case CheckKind::value:
        ASSERT_EQ(d.op, isa::Op::bne) << std::hex << pc;
        EXPECT_TRUE((d.rs == k.reg && d.rt == k.other) || (d.rt == k.reg && d.rs == k.other));
        EXPECT_EQ(c.reg(k.reg), k.expected) << "check at 0x" << std::hex << pc;
        EXPECT_EQ(c.reg(k.other), k.expected) << "check at 0x" << std::hex << pc;
        break;
      case CheckKind::reference:
        ASSERT_EQ(d.op, isa::Op::bne);
        EXPECT_EQ(c.reg(k.reg), c.reg(k.other)) << "check at 0x" << std::hex << pc;
        break;
      case CheckKind::failure_jump: ADD_FAILURE() << "a failure jump reached at " << std::hex << pc;
    }
  }
};

TEST(CaseMap, EveryCheckOfTheImagesHoldsOnTheReferenceCore) {
  object::BuildOptions all;
  all.tests = std::vector<int>();
  for (int k = 1; k <= inst::kRoutineCount; ++k) all.tests->push_back(k);
  object::BuildOptions delay = all;
  delay.load_delay = true, delay.seed = 7;
  for (const object::BuildOptions& o : {object::BuildOptions{}, all, delay}) {
    SCOPED_TRACE(object::build_flags(o));
    const files::Output built = files::build_image(o);
    auto read = object::read_case_map(built.elf);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read.value());
    const CaseMap& map = *read.value();
    const size_t routines = o.tests ? o.tests->size() : inst::kDefaultRoutines;
    ASSERT_EQ(map.routines.size(), routines);
    std::map<uint32_t, uint32_t> tails;
    size_t failure_jumps = 0;
    for (size_t i = 0; i < built.linked.modules.size(); ++i) {
      const image::Module& m = built.linked.modules[i];
      if (m.number == 0) continue;
      tails[static_cast<uint32_t>(m.number)] = fixture::inst_error(built.linked, m.number);
      // Every branch to the tail is a check of the map: none bypasses the failure helper.
      const image::Placement& p = built.linked.placements[i];
      for (size_t l = 0; l < m.lines.size(); ++l)
        for (size_t n = 0; n < m.lines[l].instrs.size(); ++n) {
          const image::Instr& in = m.lines[l].instrs[n];
          if (in.fix != image::Fix::branch || m.target_name(in) != "inst_error") continue;
          const uint32_t at = p.line_address[l] + static_cast<uint32_t>(4 * n);
          EXPECT_TRUE(map.check_at(at))
              << m.name << " branches to inst_error at 0x" << std::hex << at << " without a check";
        }
    }
    for (const object::RoutineCases& r : map.routines) {
      const isa::Op op = inst::routine(static_cast<int>(r.number)).op;
      EXPECT_EQ(r.mnemonic, op == isa::Op::invalid ? "" : isa::info(op).mnemonic);
      // Case 0, the error-flag check, and the cases numbered from 1 in address order.
      uint32_t next = 1;
      for (uint32_t i = 0; i < r.case_count; ++i) {
        const object::CaseRecord& c = map.cases[r.first_case + i];
        EXPECT_GE(c.check_count, 1u);
        if (c.number != 0) {
          EXPECT_EQ(c.number, next++);
        }
        for (const object::CheckRecord& k : map.checks_of(c))
          failure_jumps += k.kind == CheckKind::failure_jump;
      }
    }
    auto image = core::load_elf(built.elf);
    ASSERT_TRUE(image) << image.error();
    core::Options options;
    if (o.load_delay) {
      ASSERT_TRUE(options.faults.add("load-delay-slot"));
    }
    core::Core c(image.value(), options);
    Holder h{map, tails};
    c.run(h);
    // Every check but the failure jumps runs once.
    EXPECT_EQ(h.ran, map.checks.size() - failure_jumps);
  }
}

}  // namespace
}  // namespace bp::test
