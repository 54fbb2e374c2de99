// The start-up module, instruction by instruction as the board and the core expect it.
#include "start/start.hpp"

#include <stdexcept>

#include "image/asm.hpp"
#include "isa/arch.hpp"
#include "isa/isa.hpp"
#include "object/board_page.hpp"
#include "start/handler.hpp"

namespace bp::start {

using image::Asm;
using isa::Op;
using isa::Reg;

namespace {

// The board registers at their offsets in the page. Each address is loaded whole: in the default
// page as a sign-extended immediate from $zero, elsewhere mostly as lui and ori.
struct Board {
  uint32_t indicator, lamp1, lamp2, display, finish, fast_run;
};
constexpr Board board_at(uint32_t page) {
  using namespace object;
  return {page + kIndicatorOffset, page + kLamp1Offset,  page + kLamp2Offset,
          page + kDisplayOffset,   page + kFinishOffset, page + kSwitchOffset};
}

// Five words that catch a core running on where it should have jumped: they touch no board
// register and nothing reads what they compute.
void guard(Asm& a) {
  a.line("guard sequence");
  a.word(isa::lui(Reg::t0, 0x8000));
  a.word(isa::imm(Op::addiu, Reg::t1, Reg::t1, 1));
  a.move_or(Reg::t2, Reg::t0);
  a.word(isa::r3(Op::addu, Reg::t3, Reg::t5, Reg::t6));
  a.word(isa::mem(Op::lw, Reg::t4, Reg::t0, 0));
}

void fill(Asm& a, int words) {
  a.line("fill");
  for (int i = 0; i < words; ++i) a.nop();
}

// `addiu $t0,$t0,1; b self; nop`: the idle loop and the exception loop.
void counting_loop(Asm& a, const std::string& label) {
  a.line().label(label).word(isa::imm(Op::addiu, Reg::t0, Reg::t0, 1));
  a.line().b(label);
  a.line().nop();
}

void one(Asm& a, uint32_t w) { a.line().word(w); }

}  // namespace

image::Module start_module(const std::vector<Call>& calls, const object::BuildOptions& build,
                           bool handler, bool directed) {
  image::Module m;
  m.name = "start";
  m.symbols = {{"locate"}, {"test_finish"}, {"inst_test"}, {"wait_1s"}, {"test_end"}};
  if (handler) m.symbols.push_back({"exception_handler"});
  Asm a(m, image::load_timing(build.load_delay));
  const Board board = board_at(build.board);

  // Reset block.
  a.line("reset entry").j("locate");
  if (directed)
    a.line("Status as reset left it").word(isa::cop0(Op::mfc0, Reg::k0, isa::cp0::kStatus));
  else
    a.line().nop();
  guard(a);
  a.line().nop();
  fill(a, 51);
  guard(a);
  counting_loop(a, "test_finish");
  guard(a);
  // From the guard on to the exception loop: fill, or the handler at the exception vector.
  constexpr int kFillWords = static_cast<int>(kExceptionLoopOffset - kGuardEnd) / 4;
  if (handler) {
    constexpr int kAhead = static_cast<int>(kHandlerOffset - kGuardEnd) / 4;
    fill(a, kAhead);
    const std::size_t before = m.word_count();
    write_handler(a, directed);
    fill(a, kFillWords - kAhead - static_cast<int>(m.word_count() - before));
  } else {
    fill(a, kFillWords);
  }
  counting_loop(a, kExceptionLoop);
  if (m.size_bytes() != kLocateOffset) throw std::logic_error("the reset block is not 0x38c bytes");

  // Start-up: board registers to their run values, harness registers to zero.
  a.line().label("locate");
  if (directed) {
    a.line("the reset record").word(isa::lui(Reg::k1, kRecord >> 16));
    a.line().sw(Reg::k0, kRecordReset, Reg::k1);
    a.line().word(isa::lui(kArmed, 0));
    a.line();
  }
  a.li(Reg::a0, board.lamp2);
  a.line().li(Reg::a1, board.lamp1);
  a.line().li(Reg::a2, board.indicator);
  a.line().li(Reg::s1, board.display);
  a.line().li(Reg::t1, 2);
  a.line().li(Reg::t2, 1);
  a.line().li(Reg::t3, 0xFFFF);
  one(a, isa::lui(Reg::s3, 0));
  a.line().sw(Reg::t1, 0, Reg::a0);
  a.line().sw(Reg::t2, 0, Reg::a1);
  a.line().sw(Reg::t3, 0, Reg::a2);
  a.line().sw(Reg::s3, 0, Reg::s1);
  one(a, isa::lui(Reg::s0, 0));

  // Sequencer: every routine in numeric order, each followed by the delay. Each routine adds 1
  // to the test number, so a routine whose number does not follow the one before it is given
  // its number less 1 first; a first routine other than routine 1 also finds $t0 as the delay
  // leaves it, 0.
  int previous = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const bool follows = calls[k].number == previous + 1;
    a.line(follows ? "" : "the test number of the routine before");
    if (k == 0) a.label("inst_test");
    if (!follows) {
      a.li(Reg::s0, static_cast<uint32_t>(calls[k].number - 1));
      if (k == 0) a.word(isa::lui(Reg::t0, 0));
      a.line();
    }
    const std::string resume = ".Lresume" + std::to_string(k);
    if (directed) a.la(kResume, resume).line();
    a.jal(calls[k].symbol);
    a.line().nop();
    a.line();
    if (directed) a.label(resume);
    a.jal("wait_1s");
    a.line().nop();
    previous = calls[k].number;
  }

  // Verdict: pass exactly when the pass count reached the number of routines.
  a.line().label("test_end").li(Reg::s0, static_cast<uint32_t>(calls.size()));
  a.line().beq(Reg::s0, Reg::s3, ".Lpass");
  a.line().nop();
  a.line().li(Reg::a0, board.indicator);
  a.line().li(Reg::a1, board.lamp2);
  a.line().li(Reg::a2, board.lamp1);
  a.line().li(Reg::t1, 2);
  a.line().sw(Reg::zero, 0, Reg::a0);
  a.line().sw(Reg::t1, 0, Reg::a1);
  a.line().sw(Reg::t1, 0, Reg::a2);
  a.line().b(".Lfinish");
  a.line().nop();
  a.line().label(".Lpass").li(Reg::t1, 1);
  a.line().li(Reg::a0, board.lamp2);
  a.line().li(Reg::a1, board.lamp1);
  a.line().sw(Reg::t1, 0, Reg::a0);
  a.line().sw(Reg::t1, 0, Reg::a1);
  a.line().label(".Lfinish").li(Reg::t1, 0xFF);
  a.line().li(Reg::t0, board.finish);
  a.line().sw(Reg::t1, 0, Reg::t0);
  a.line().j("test_finish");
  a.line().nop();

  // Delay: 0x200001 passes of the count loop, or one when the fast-run switch is nonzero.
  // With a load delay slot, the count's reset stands between the switch load and its test.
  a.line().label("wait_1s").li(Reg::t1, board.fast_run);
  if (!build.load_delay) one(a, isa::lui(Reg::t0, 0));
  a.line().lw(Reg::t2, 0, Reg::t1);
  if (build.load_delay) one(a, isa::lui(Reg::t0, 0));
  a.line().bnez(Reg::t2, ".Lwait_count");
  a.line().nop();
  one(a, isa::lui(Reg::t0, 0x20));
  a.line().label(".Lwait_count").word(isa::imm(Op::addiu, Reg::t0, Reg::t0, 1));
  a.line().label(".Lwait_loop").word(isa::imm(Op::addiu, Reg::t0, Reg::t0, 0xFFFF));
  a.line().bnez(Reg::t0, ".Lwait_loop");
  a.line().nop();
  a.line().jr(Reg::ra);
  a.line().nop();
  if (handler) a.label(kStartEnd);

  return m;
}

}  // namespace bp::start
