// The routine catalogue: each row is the whole of its routine, so a row under another number builds
// the same routine from that number's own stream.
#include "inst/catalogue.hpp"

#include <gtest/gtest.h>

#include "object/build_options.hpp"

namespace {

using namespace bp;

TEST(Catalogue, EachRowSitsAtItsNumberAndNamesItsInstruction) {
  for (std::size_t i = 0; i < inst::kRoutines.size(); ++i) {
    const inst::Routine& r = inst::kRoutines[i];
    SCOPED_TRACE(r.base());
    EXPECT_EQ(r.number, static_cast<int>(i + 1));
    EXPECT_EQ(&inst::routine(r.number), &r);
    EXPECT_NE(r.writer, nullptr);
    // A directed routine has a name of its own, and a title that says what it tests.
    if (r.kind == inst::Kind::reserved)
      EXPECT_EQ(r.op, isa::Op::invalid);
    else if (r.kind == inst::Kind::directed)
      EXPECT_NE(r.title(), std::string(r.mnemonic));
    else
      EXPECT_EQ(isa::info(r.op).mnemonic, r.mnemonic);
  }
  EXPECT_THROW(inst::routine(0), std::out_of_range);
  EXPECT_THROW(inst::routine(inst::kRoutineCount + 1), std::out_of_range);
}

// Nothing but the row decides what a routine is: every row, copied under a number no routine has,
// builds its module with cases (drawn from the new number's stream) inside the frame.
TEST(Catalogue, ARowUnderANewNumberBuildsTheSameRoutine) {
  const object::BuildOptions build;
  for (const inst::Routine& r : inst::kRoutines) {
    SCOPED_TRACE(r.base());
    inst::Routine copy = r;
    copy.number = 200 + r.number;
    const image::Module m = inst::routine_module({copy, build});
    inst::Routine frame_only = copy;
    frame_only.writer = nullptr;
    EXPECT_EQ(m.number, copy.number);
    EXPECT_EQ(m.routine, copy.symbol());
    EXPECT_GT(m.lines.size(), inst::routine_module({frame_only, build}).lines.size());
  }
}

}  // namespace
