// The word load and store routines: what a case writes and reads on worked examples, the
// composition of both vector sets, and the three displacement forms word for word in the image.
#include <gtest/gtest.h>

#include <set>

#include "family_fixture.hpp"
#include "image/materialise.hpp"
#include "inst/catalogue.hpp"
#include "inst/memory_case.hpp"
#include "inst/routines.hpp"
#include "vectors/memory_set.hpp"

namespace {

using namespace bp;
using isa::Op;
using isa::Reg;
using vectors::OffsetForm;

using Stores = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(MemoryCases, WorkedExamplesWriteTheirThreeWords) {
  struct Row {
    int test;
    OffsetForm form;
    uint32_t d, base, offset, a;
    Stores stores;  // in store order: data word, upper pointer word, lower pointer word
  };
  // clang-format off
  const Row rows[] = {
      {6, OffsetForm::short_form, 0xC822C7E8, 0x800234C0, 0x66A8, 0x80029B68,
       {{0x80029B68, 0xC822C7E8}, {0x80029B6C, 0x800234C4}, {0x80029B60, 0x800234B8}}},
      {6, OffsetForm::long_form, 0x28C90ACA, 0x80023840, 0xB058, 0x8002E898,
       {{0x8002E898, 0x28C90ACA}, {0x8002E89C, 0x80023844}, {0x8002E890, 0x80023838}}},
      {6, OffsetForm::short_form, 0xA616D1BE, 0x800207F0, 0x0AC4, 0x800212B4,
       {{0x800212B4, 0xA616D1BE}, {0x800212B8, 0x800207F4}, {0x800212AC, 0x800207E8}}},
      {6, OffsetForm::long_form, 0x16240DA0, 0x80030000, 0xFEC4, 0x8003FEC4,
       {{0x8003FEC4, 0x16240DA0}, {0x8003FEC8, 0x80030004}, {0x8003FEBC, 0x8002FFF8}}},
      {6, OffsetForm::zero, 0x2B1EA090, 0x80030000, 0, 0x80030000,
       {{0x80030000, 0x2B1EA090}, {0x80030004, 0x80030004}, {0x8002FFF8, 0x8002FFF8}}},
      {6, OffsetForm::zero, 0, 0x80030000, 0, 0x80030000,
       {{0x80030000, 0}, {0x80030004, 0x80030004}, {0x8002FFF8, 0x8002FFF8}}},
      {12, OffsetForm::short_form, 0x61754443, 0x800277A0, 0x7B14, 0x8002F2B4,
       {{0x8002F2B4, 0x61754443}, {0x8002F2B8, 0x800277A4}, {0x8002F2B0, 0x8002779C}}},
      {12, OffsetForm::long_form, 0x516DA739, 0x800260CC, 0x8950, 0x8002EA1C,
       {{0x8002EA1C, 0x516DA739}, {0x8002EA20, 0x800260D0}, {0x8002EA18, 0x800260C8}}},
      {12, OffsetForm::long_form, 0xAC52B354, 0x80030000, 0xC3DC, 0x8003C3DC,
       {{0x8003C3DC, 0xAC52B354}, {0x8003C3E0, 0x80030004}, {0x8003C3D8, 0x8002FFFC}}},
      {12, OffsetForm::zero, 0, 0x80030000, 0, 0x80030000,
       {{0x80030000, 0}, {0x80030004, 0x80030004}, {0x8002FFFC, 0x8002FFFC}}},
  };
  // clang-format on

  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.test) + std::string(" at ") + std::to_string(row.a));
    const vectors::MemoryRecord r{row.d, row.base, row.offset, row.d};
    EXPECT_EQ(r.address(), row.a);
    EXPECT_EQ(vectors::offset_form(row.offset), row.form);
    const inst::MemoryEffect e =
        inst::run_memory_case(inst::memory_member(inst::routine(row.test).op), r);
    EXPECT_EQ(e.stores, row.stores);
    EXPECT_EQ(e.regs[Reg::v0], row.d);
    // Test 6 ends with the upper pointer in all three further registers, test 12 with the lower.
    const uint32_t pointer = row.test == 6 ? row.base + 4 : row.base - 4;
    EXPECT_EQ(e.regs[Reg::a0], pointer);
    EXPECT_EQ(e.regs[Reg::a1], pointer);
    EXPECT_EQ(e.regs[Reg::a2], pointer);
  }
}

// Seeds of no particular kind, and the seeds of kRarePaths below.
constexpr uint64_t kSeeds[] = {1,  2,   3,   7,    42,     1234567, 0xDEADBEEF,
                               32, 142, 703, 1562, 213154, 717170,  1233796};

TEST(MemorySets, CompositionOfBothSets) {
  for (const inst::Routine* rm : inst::family(inst::write_memory_cases))
    for (uint64_t seed : kSeeds) {
      const inst::Routine& m = *rm;
      SCOPED_TRACE(std::to_string(m.number) + " seed " + std::to_string(seed));
      const vectors::MemoryShape shape = vectors::memory_shape(m.op);
      const vectors::MemorySet s = vectors::draw_memory_set(m.op, seed, m.number);
      ASSERT_EQ(s.sizes, (m.number == 6 ? vectors::SegmentSizes{23, 23, 17, 1}
                                        : vectors::SegmentSizes{32, 21, 15, 1}));
      ASSERT_EQ(s.records.size(), s.sizes[0] + s.sizes[1] + s.sizes[2] + s.sizes[3]);
      std::set<uint32_t> data;
      bool forms[2][2] = {};  // [segment][long]
      for (std::size_t i = 0; i < s.records.size(); ++i) {
        const vectors::MemoryRecord& r = s.records[i];
        const vectors::Segment seg = vectors::segment_of(s.sizes, i);
        EXPECT_EQ(r.expected, r.data) << i;
        EXPECT_EQ(r.base % 4 + r.offset % 4, 0u) << i;
        EXPECT_LT(r.offset, 0x10000u) << i;
        EXPECT_EQ(r.data == 0, i + 1 == s.records.size()) << i;
        EXPECT_TRUE(data.insert(r.data).second) << "data word repeated at " << i;
        switch (seg) {
          case vectors::Segment::random:
            EXPECT_GE(r.base, 0x80020000u) << i;
            EXPECT_NE(r.base & 0xFFFFu, 0u) << i;  // the base loads by lui then ori
            EXPECT_LT(r.address(), 0x80030000u) << i;
            break;
          case vectors::Segment::b_zero: EXPECT_EQ(r.base, 0x80030000u) << i; break;
          default: EXPECT_EQ(r.base, 0x80030000u) << i; EXPECT_EQ(r.offset, 0u) << i;
        }
        if (seg == vectors::Segment::random || seg == vectors::Segment::b_zero) {
          EXPECT_NE(vectors::offset_form(r.offset), OffsetForm::zero) << i;
          forms[static_cast<int>(seg)][vectors::offset_form(r.offset) == OffsetForm::long_form] =
              true;
        }
        // Every word the case touches is in the window, and every load reads a word the same
        // case stored.
        const inst::MemoryEffect e = inst::run_memory_case(inst::memory_member(m.op), r);
        std::set<uint32_t> stored;
        for (const auto& [address, word] : e.stores) {
          EXPECT_TRUE(address >= 0x80020000u && address <= 0x8003FFFCu) << std::hex << address;
          stored.insert(address);
        }
        for (uint32_t address : e.loads) EXPECT_TRUE(stored.count(address)) << std::hex << address;
        EXPECT_EQ(e.regs[Reg::v0], r.data) << i;
        EXPECT_TRUE(vectors::touches_window_only(r, shape)) << i;
      }
      for (auto& f : forms) EXPECT_TRUE(f[0] && f[1]) << "both forms in segments 1 and 2";
    }
}

// The seeds at which the drawing takes its rare paths, found by RareSeeds.DISABLED_Search
// (rare_seeds_search.cpp), and the record each path leaves at its place. A path removed lets
// what it rejects into the set, which breaks a law of CompositionOfBothSets (run on these seeds
// too); a path changed (one of a pair drawn again instead of both, a segment kept that misses a
// form) leaves another record here.
TEST(MemorySets, RarePathsAtTheSeedsThatTakeThem) {
  struct RarePath {
    const char* path;
    int number;
    uint64_t seed;
    std::size_t index;
    vectors::MemoryRecord record;
  };
  // clang-format off
  const RarePath paths[] = {
      {"a lower base 0x80020000, whose lower half is 0, redrawn", 6, 2, 12,
       {0x735aeb4c, 0x80021f78, 0x955c, 0x735aeb4c}},
      {"a lower offset 0 redrawn", 12, 32, 30, {0xcda8e234, 0x80023e98, 0x6cec, 0xcda8e234}},
      {"a lower segment of one offset form drawn again", 6, 1562, 0,
       {0xa1e36bc0, 0x8002468c, 0x1088, 0xa1e36bc0}},
      {"an upper offset 0 redrawn", 12, 142, 51, {0x518f987a, 0x80030000, 0x7130, 0x518f987a}},
      {"an upper offset 0xfffc redrawn", 6, 703, 42, {0xd44271a4, 0x80030000, 0xf2c0, 0xd44271a4}},
      {"an upper segment of one form drawn again", 12, 1233796, 32,
       {0x5225bb5e, 0x80030000, 0x12b8, 0x5225bb5e}},
      {"a data word stored before redrawn", 6, 717170, 38,
       {0xe48c7d7b, 0x80030000, 0xc270, 0xe48c7d7b}},
      {"a zero data word redrawn", 6, 213154, 21, {0x86e3c173, 0x800227a4, 0xd3a4, 0x86e3c173}},
  };
  // clang-format on
  for (const RarePath& p : paths) {
    SCOPED_TRACE(p.path);
    const vectors::MemorySet s =
        vectors::draw_memory_set(p.number == 6 ? Op::lw : Op::sw, p.seed, p.number);
    ASSERT_LT(p.index, s.records.size());
    EXPECT_EQ(s.records[p.index], p.record);
  }
}

TEST(MemorySets, WindowHoldsAllThreeWordsOfACase) {
  struct Row {
    Op op;
    uint32_t base, offset;
    bool inside;
  };
  const Row rows[] = {
      {Op::lw, 0x80030000, 0xFFF8, true},   // upper pointer word 0x8003FFFC, the last
      {Op::lw, 0x80030000, 0xFFFC, false},  // upper pointer word past the window
      {Op::lw, 0x80020004, 4, true},        // lower pointer word 0x80020000, the first
      {Op::lw, 0x80020000, 4, false},       // lower pointer word below the window
      {Op::sw, 0x80020000, 4, true},        // test 12's lower pointer word is 4 below A
      {Op::sw, 0x80020000, 0, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(vectors::touches_window_only({1, r.base, r.offset, 1}, vectors::memory_shape(r.op)),
              r.inside)
        << std::hex << r.base << " + " << r.offset;
}

TEST(MemorySets, LowerHalfBasesAndOffsetsAreSpreadOverTheirTriangle) {
  // Pairs spread evenly over base + offset < 64 KiB put the mean of each at a third of 64 KiB;
  // a base drawn first and an offset fitted below it would put the base's mean at a half.
  double base = 0, offset = 0, n = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed)
    for (Op op : {Op::lw, Op::sw}) {
      const vectors::MemorySet s = vectors::draw_memory_set(op, seed, op == Op::lw ? 6 : 12);
      for (std::size_t i = 0; i < s.sizes[0]; ++i) {
        base += (s.records[i].base - 0x80020000u) / 65536.0;
        offset += s.records[i].offset / 65536.0;
        n += 1;
      }
    }
  EXPECT_NEAR(base / n, 1.0 / 3, 0.02);
  EXPECT_NEAR(offset / n, 1.0 / 3, 0.02);
}

// The case as the routine must hold it: D, B, E loads, then the seven accesses with their
// displacement expansion where OFF does not fit, the two pointers, the compare and its nop.
std::vector<uint32_t> expected_words(int test, const vectors::MemoryRecord& r, uint32_t bne) {
  std::vector<uint32_t> w;
  auto load_const = [&](Reg reg, uint32_t v) {
    const auto ws = image::constant_load(reg, v).vec();
    w.insert(w.end(), ws.begin(), ws.end());
  };
  const bool far = r.offset >= 0x8000;
  const auto disp = static_cast<int16_t>(far ? r.offset - 0x10000 : r.offset);
  auto access = [&](Op op, Reg rt, Reg base) {
    const Reg scratch = op == Op::sw ? Reg::at : rt;
    if (far) {
      w.push_back(isa::lui(scratch, 1));
      w.push_back(isa::r3(Op::addu, scratch, scratch, base));
    }
    w.push_back(isa::mem(op, rt, far ? scratch : base, disp));
  };
  load_const(Reg::t1, r.data);
  load_const(Reg::t0, r.base);
  load_const(Reg::v1, r.expected);
  access(Op::sw, Reg::t1, Reg::t0);
  w.push_back(isa::imm(Op::addiu, Reg::a0, Reg::t0, 4));
  w.push_back(isa::imm(Op::addiu, Reg::a1, Reg::t0, static_cast<uint16_t>(test == 6 ? -8 : -4)));
  access(Op::sw, Reg::a0, Reg::a0);
  access(Op::sw, Reg::a1, Reg::a1);
  access(Op::lw, Reg::v0, Reg::t0);
  if (test == 6) {
    access(Op::lw, Reg::a1, Reg::a0);
    access(Op::lw, Reg::a0, Reg::a1);
  } else {
    access(Op::lw, Reg::a0, Reg::a1);
    access(Op::lw, Reg::a1, Reg::a0);
  }
  access(Op::lw, Reg::a2, Reg::a1);
  w.push_back(bne);
  w.push_back(0);
  return w;
}

TEST(MemoryCases, EveryCaseInTheImageFollowsTheTemplate) {
  const image::Linked& l = fixture::default_image().linked;
  for (const inst::Routine* rm : inst::family(inst::write_memory_cases)) {
    const inst::Routine& m = *rm;
    const vectors::MemorySet s = vectors::draw_memory_set(m.op, files::kDefaultSeed, m.number);
    const uint32_t err = fixture::inst_error(l, m.number);
    for (std::size_t k = 1; k <= s.records.size(); ++k) {
      const std::vector<uint32_t> got = fixture::case_words(l, m.number, k);
      const uint32_t bne_at = fixture::case_address(l, m.number, k) + 4 * (got.size() - 2);
      const uint32_t bne = 0x14430000u | ((err - bne_at - 4) / 4 & 0xFFFFu);
      ASSERT_EQ(got, expected_words(m.number, s.records[k - 1], bne)) << m.number << " " << k;
    }
  }
  // A long-form store spelt out: lui $at, 1; addu $at, $at, $t0; sw $t1, -0x76B0($at).
  EXPECT_EQ(isa::lui(Reg::at, 1), 0x3C010001u);
  const vectors::MemoryRecord far{0x516DA739, 0x800260CC, 0x8950, 0x516DA739};
  const std::vector<uint32_t> w = expected_words(12, far, 0);
  EXPECT_EQ(std::vector<uint32_t>(w.begin() + 6, w.begin() + 9),
            (std::vector<uint32_t>{0x3C010001u, 0x00280821u, 0xAC298950u}));
}

}  // namespace
