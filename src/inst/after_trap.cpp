// Routines 81, 83 and 85, which take exceptions on purpose. 81: every kind of trapping
// instruction followed by two that add to a register, which must each run exactly once, after
// the handler returns. 83: an exception in the delay slot of every kind of branch and jump, taken
// and not, with Cause.BD, EPC at the transfer and the link the transfer wrote. 85: every
// undefined opcode, SPECIAL function, REGIMM selector and coprocessor 0 function.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/directed.hpp"
#include "inst/trap_case.hpp"
#include "isa/arch.hpp"
#include "isa/semantics.hpp"
#include "vectors/rng.hpp"
#include "vectors/trap_set.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

constexpr uint32_t kReservedWord = 0xFC000000u;  // opcode 63
constexpr uint32_t kReservedCause = isa::cause_code(isa::ExcCode::reserved_instruction);

// A trapping instruction and the registers it needs: $t0 and $t1 as the operands, $v0 as the
// destination that keeps its value.
struct Trap {
  Op op;  // Op::invalid: the reserved word itself
  uint32_t word = 0;
  uint32_t cause = 0;  // Cause.ExcCode << 2; BD is added for a delay slot
};

void set_up(image::Asm& a, Op op) {
  switch (op) {
    case Op::add:
    case Op::addi: a.li(Reg::t0, 0x7FFFFFFF).li(Reg::t1, 1); break;
    case Op::sub: a.li(Reg::t0, 0x80000000).li(Reg::t1, 1); break;
    case Op::lw:
    case Op::lh:
    case Op::lhu:
    case Op::sw:
    case Op::sh: a.li(Reg::t0, kDirectedWindow + 0x3000); break;
    default: break;
  }
}

uint32_t trap_word(const Trap& t) {
  switch (t.op) {
    case Op::add:
    case Op::sub: return isa::r3(t.op, Reg::v0, Reg::t0, Reg::t1);
    case Op::addi: return isa::imm(Op::addi, Reg::v0, Reg::t0, 1);
    case Op::lw:
    case Op::lh:
    case Op::lhu: return isa::mem(t.op, Reg::v0, Reg::t0, t.op == Op::lw ? 2 : 1);
    case Op::sw:
    case Op::sh: return isa::mem(t.op, Reg::t1, Reg::t0, 3);
    case Op::syscall:
    case Op::break_: return isa::trap_code(t.op, 0x12345);
    default: return t.word;
  }
}

Trap of(Op op) { return {op, 0, isa::cause_code(vectors::exc_code(op))}; }

// Arms the handler for the instruction at `epc`, runs `body` there, and checks that the handler
// ran and what it recorded: Cause, and EPC at `epc`.
template <class Body>
void armed(image::Asm& a, const std::string& epc, uint32_t cause, Body body) {
  a.la(start::kArmed, epc);
  a.label(epc);
  body();
  expect(a, start::kArmed, Reg::zero, 0);  // the handler ran
  read_record(a, Reg::t5, Reg::t6);
  expect(a, Reg::t5, cause);
  expect_address(a, Reg::t6, Reg::s5, epc);
}

}  // namespace

void write_trap_write_cases(image::Asm& a, const Context& ctx) {
  const Trap traps[] = {of(Op::syscall),
                        of(Op::break_),
                        of(Op::add),
                        of(Op::addi),
                        of(Op::sub),
                        of(Op::lw),
                        of(Op::lh),
                        of(Op::lhu),
                        of(Op::sw),
                        of(Op::sh),
                        {Op::invalid, kReservedWord, kReservedCause}};
  const std::size_t all[] = {std::size(traps)};
  for (std::size_t i : vectors::kept_cases(all, ctx.build.cases)) {
    const Trap& t = traps[i];
    const uint32_t before = 0x1000u * static_cast<uint32_t>(i + 1);
    a.case_line();
    plain_status(a);
    set_up(a, t.op);
    a.li(Reg::v0, before).li(Reg::v1, before);
    armed(a, case_label(static_cast<int>(i + 1), "epc"), t.cause, [&] {
      a.word(trap_word(t));
      a.word(isa::imm(Op::addiu, Reg::v1, Reg::v1, 1));
      a.word(isa::imm(Op::addiu, Reg::v1, Reg::v1, 0x100));
    });
    expect(a, Reg::v1, before + 0x101);
    expect(a, Reg::v0, before);
  }
}

void write_slot_trap_cases(image::Asm& a, const Context& ctx) {
  struct Transfer {
    Op op;
    uint32_t rs;  // the value the branch tests
  };
  const Transfer transfers[] = {
      {Op::beq, 0},
      {Op::bne, 0},
      {Op::blez, 0x80000000},
      {Op::bgtz, 0},
      {Op::bltz, 0xFFFFFFFF},
      {Op::bgez, 0xFFFFFFFF},
      {Op::bltzal, 0x80000001},
      {Op::bltzal, 1},
      {Op::bgezal, 0},
      {Op::bgezal, 0x80000000},
      {Op::j, 0},
      {Op::jal, 0},
      {Op::jr, 0},
      {Op::jalr, 0},
  };
  const Trap faults[] = {of(Op::syscall),
                         of(Op::break_),
                         of(Op::add),
                         of(Op::lw),
                         {Op::invalid, kReservedWord, kReservedCause}};
  // Cause.BD, as the trap set's delay-slot forms give it.
  const uint32_t bd = vectors::trap_cause(Op::syscall, vectors::TrapForm::jump) ^
                      vectors::trap_cause(Op::syscall, vectors::TrapForm::plain);
  const std::size_t all[] = {std::size(transfers)};
  for (std::size_t i : vectors::kept_cases(all, ctx.build.cases)) {
    const Transfer& x = transfers[i];
    const Trap& t = faults[i % std::size(faults)];
    const int k = static_cast<int>(i + 1);
    const std::string after = case_label(k, "after");
    const bool links = x.op == Op::jal || x.op == Op::bltzal || x.op == Op::bgezal;
    a.case_line();
    plain_status(a);
    set_up(a, t.op);
    a.li(Reg::a0, x.rs).li(Reg::t7, 0);
    if (links) a.copy(Reg::s7, Reg::ra);
    if (x.op == Op::jr || x.op == Op::jalr) a.la(Reg::t9, after);
    armed(a, case_label(k, "epc"), t.cause | bd, [&] {
      switch (x.op) {
        case Op::jr: a.jr(Reg::t9); break;
        case Op::jalr: a.word(isa::jalr(Reg::t7, Reg::t9)); break;
        case Op::j: a.j(after); break;
        case Op::jal: a.jal(after); break;
        default: a.branch(x.op, Reg::a0, Reg::zero, after); break;
      }
      a.word(trap_word(t));
      a.label(after);
      if (links) a.copy(Reg::v1, Reg::ra).copy(Reg::ra, Reg::s7);
    });
    if (links) expect_address(a, Reg::v1, Reg::s5, after);
    if (x.op == Op::jalr) expect_address(a, Reg::t7, Reg::s5, after);
  }
}

void write_undefined_cases(image::Asm& a, const Context& ctx) {
  // Every word class the instruction table leaves out, but the coprocessor 1 to 3 instructions,
  // whose exception is the core's choice: Coprocessor Unusable or Reserved Instruction.
  std::vector<uint32_t> fixed;
  const std::array<bool, isa::kDecodeKeys> defined = [] {
    std::array<bool, isa::kDecodeKeys> d{};
    for (const isa::OpInfo& o : isa::kOps) d[isa::decode_key(o)] = true;
    return d;
  }();
  for (uint32_t op = 0; op < 64; ++op) {
    const uint32_t z = op & 3, group = op >> 2;
    const bool coprocessor = z != 0 && (group == 4 || group == 12 || group == 14);
    if (op != 0 && op != 1 && op != 16 && !coprocessor && !defined[op]) fixed.push_back(op << 26);
  }
  for (uint32_t f = 0; f < 64; ++f)
    if (!defined[64 + f]) fixed.push_back(f);
  for (uint32_t rt = 0; rt < 32; ++rt)
    if (!defined[128 + rt]) fixed.push_back(1u << 26 | rt << 16);
  for (uint32_t rs = 0; rs < 16; ++rs)
    if (!defined[160 + rs]) fixed.push_back(16u << 26 | rs << 21);
  for (uint32_t f = 0; f < 64; ++f)
    if (f != (isa::kRfe & 63)) fixed.push_back(16u << 26 | 1u << 25 | f);

  vectors::Rng rng = vectors::stream(ctx.build.seed, ctx.routine.number);
  const std::size_t all[] = {fixed.size()};
  for (std::size_t i : vectors::kept_cases(all, ctx.build.cases)) {
    // The fields beside the ones that make the word undefined drawn at random; the function of a
    // coprocessor 0 operation keeps its other bits clear.
    const uint32_t w = fixed[i];
    const uint32_t op = w >> 26;
    uint32_t free = 0x03FFFFFFu;
    if (op == 0) free = 0x03FFFFC0u;
    if (op == 1) free = 0x03E0FFFFu;
    if (op == 16) free = w & (1u << 25) ? 0 : 0x001FFFFFu;
    vectors::TrapRecord r;
    r.form = static_cast<vectors::TrapForm>(i % 4);
    r.status = isa::kStatusBev | (rng.below(64) & ~isa::kStatusKuc);
    r.b = w | (vectors::random_word(rng) & free);
    a.case_line();
    write_trap_case(a, Op::invalid, static_cast<int>(i + 1), r, Readout::record);
  }
}

}  // namespace bp::inst
