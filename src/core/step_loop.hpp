// The step loop of the reference core, a template over a compile-time policy and over faults, so
// that observing, tracing and faulty variants are built from the same code while the plain loop
// pays nothing for them. With GCC or Clang each handler dispatches the next instruction itself
// through a table of label addresses; elsewhere one switch does.
#pragma once

#include <algorithm>
#include <bit>
#include <type_traits>

#include "core/core.hpp"
#include "core/memory_map.hpp"
#include "isa/semantics.hpp"

#if defined(__GNUC__) && !defined(BOOTPROBE_NO_COMPUTED_GOTO)
#define BP_THREADED 1
#else
#define BP_THREADED 0
#endif
// Merging the handlers' identical tails would take the dispatch back to one shared jump, whose
// target the processor then predicts far worse.
#if BP_THREADED && !defined(__clang__)
#define BP_NO_CROSSJUMPING __attribute__((optimize("no-crossjumping")))
#else
#define BP_NO_CROSSJUMPING
#endif
#if defined(__GNUC__)
#define BP_ALWAYS_INLINE __attribute__((always_inline))
#else
#define BP_ALWAYS_INLINE
#endif

namespace bp::core {

namespace step {

// The ops in the order of their codes, for the dispatch table.
#define BP_OPS(X)                                                                                  \
  X(sll)                                                                                           \
  X(srl)                                                                                           \
  X(sra)                                                                                           \
  X(sllv)                                                                                          \
  X(srlv) X(srav) X(jr) X(add) X(addu) X(sub) X(subu) X(and_) X(or_) X(xor_) X(nor) X(slt) X(sltu) \
      X(j) X(jal) X(beq) X(bne) X(addi) X(addiu) X(slti) X(sltiu) X(andi) X(ori) X(xori) X(lui)    \
          X(lw) X(sw) X(lb) X(lbu) X(lh) X(lhu) X(lwl) X(lwr) X(sb) X(sh) X(swl) X(swr) X(mult)    \
              X(multu) X(div) X(divu) X(mfhi) X(mflo) X(mthi) X(mtlo) X(bltz) X(bgez) X(blez)      \
                  X(bgtz) X(bltzal) X(bgezal) X(jalr) X(syscall) X(break_) X(mfc0) X(mtc0) X(rfe)  \
                      X(invalid)

#define BP_OP_VALUE(op) isa::Op::op,
constexpr isa::Op kOrder[] = {BP_OPS(BP_OP_VALUE)};
#undef BP_OP_VALUE
constexpr bool in_code_order() {
  for (size_t i = 0; i < std::size(kOrder); ++i)
    if (static_cast<size_t>(kOrder[i]) != i) return false;
  return std::size(kOrder) == kStop && kCodeCount == kJrNop + 1;
}
static_assert(in_code_order(), "the dispatch table must follow the op codes");

struct NoFaults {};

// The faults as the loop keeps them: a local copy, which no register store can alias.
template <bool kFaulty>
auto effects(const FaultSet& f) {
  if constexpr (kFaulty)
    return f.effects();
  else
    return NoFaults{};
}

template <isa::Op op, class Faults>
inline uint32_t value(const Faults& faults, const uint32_t* r, const Slot& s) {
  const auto imm = static_cast<uint16_t>(s.k);
  const auto sa = static_cast<uint8_t>(s.k);
  if constexpr (std::is_same_v<Faults, FaultEffects>)
    return faults.template result<op>(r[s.s], r[s.t], imm, sa);
  else
    return isa::result(op, r[s.s], r[s.t], imm, sa);
}

// Whether the instruction of a slot has written its destination by the time it retires (the
// write of a delayed load is still to come).
inline bool wrote(const Slot& s, const FaultEffects& faults) {
  const Slot u = unmarked(s);
  const auto op = static_cast<isa::Op>(u.code);
  if (u.code >= kStop || op == isa::Op::lw) return false;
  if (op == isa::Op::jal) return !faults.jal_no_link;
  return isa::writes_register(op);
}

}  // namespace step

template <class Policy>
Outcome Core::run(Policy& policy) {
  if (bus_error_) return outcome(End::bus_error);
  const uint64_t spent = retired_ + trapped_;
  const uint64_t budget = options_.limit > spent ? options_.limit - spent : 0;
  // The one check of the faults per run: the plain loop is a separate instance without them.
  const End end = options_.faults.empty() ? execute<Policy, false>(policy, budget)
                                          : execute<Policy, true>(policy, budget);
  return outcome(end);
}

template <class Policy>
std::optional<End> Core::step(Policy& policy) {
  if (bus_error_) return End::bus_error;
  const End end = options_.faults.empty() ? execute<Policy, false>(policy, 1)
                                          : execute<Policy, true>(policy, 1);
  if (end == End::limit) return std::nullopt;
  return end;
}

// Runs at most `budget` instructions (retired or trapped). Returns End::limit when the budget is
// spent; the state stays in locals between the rare calls that need it in the members.
template <class Policy, bool kFaulty>
BP_NO_CROSSJUMPING End Core::execute(Policy& policy, uint64_t budget) {
  using isa::Op;
  constexpr bool kObserve = observes<Policy>();
  constexpr bool kTrace = traces<Policy>();
  constexpr bool kClosedForm = !kObserve && !kTrace && !kFaulty;
  const auto faults = step::effects<kFaulty>(options_.faults);
  uint32_t* const r = regs_.data();
  uint32_t* const ram = ram_.get();
  const Slot* const slots = program_->slots.data();
  const uint32_t boot_words = boot_words_;
  uint32_t pc = pc_, npc = npc_;
  bool bd = bd_;
  uint64_t n = 0, trapped = 0;  // n counts the instruction being executed
  End end = End::limit;
  const Slot* s = nullptr;  // the instruction being executed
  Slot scratch;             // a slot from outside boot memory, or one unmarked
  DelayedLoad older = delayed_[0], newer = delayed_[1];

  // Lets the write of a delayed load happen once the instruction after the lw has retired,
  // unless that instruction wrote the register itself.
  auto retire_delayed = [&](const Slot& done) BP_ALWAYS_INLINE {
    if constexpr (kFaulty) {
      if (!faults.load_delay_slot) return;
      if (older.reg != kSink && !(older.reg == done.d && step::wrote(done, faults)))
        r[older.reg] = older.value;
      older = newer, newer = DelayedLoad{};
    }
  };
  auto trap = [&](ExcCode code, uint32_t bad) {
    ++trapped;
    if constexpr (kFaulty) {
      if (older.reg != kSink) r[older.reg] = older.value;
      older = newer = DelayedLoad{};
    }
    take_exception(code, pc, bd, bad);
    pc = map::kGeneralVector, npc = pc + 4, bd = false;
  };
  auto write = [&](uint8_t d, uint32_t v) {
    r[d] = v;
    if constexpr (kTrace)
      if (d != kSink) policy.on_write(pc, d, v);
  };
  auto sequential = [&] { pc = npc, npc += 4, bd = false; };
  auto transfer = [&](bool taken, uint32_t target) {
    if constexpr (kFaulty) {
      if (taken && faults.no_delay_slot) {
        pc = target, npc = target + 4, bd = false;
        return;
      }
    }
    pc = npc, npc = taken ? target : npc + 4, bd = true;
  };

  // clang-format off
#define BP_OBSERVE \
  if constexpr (kObserve) policy.on_execute(*this, pc, unmarked(*s));
  // The rotation turns a misaligned or out-of-range pc into a large index in one compare.
#define BP_FETCH                                                                            \
  do {                                                                                      \
    if (n == budget) [[unlikely]] goto at_limit;                                            \
    ++n;                                                                                    \
    if (const uint32_t i = std::rotr(pc - map::kResetVector, 2); i < boot_words) [[likely]] \
      s = &slots[i];                                                                        \
    else                                                                                    \
      goto fetch_outside;                                                                   \
    BP_OBSERVE                                                                              \
    BP_DISPATCH;                                                                            \
  } while (0)
#define BP_NEXT                                \
  do {                                         \
    if constexpr (kFaulty) retire_delayed(*s); \
    BP_FETCH;                                  \
  } while (0)

#if BP_THREADED
#define BP_LABEL(op) &&op_##op,
  static const void* const kHandlers[kCodeCount] = {
      BP_OPS(BP_LABEL) &&mark_stop, &&mark_countdown, &&mark_self_loop, &&mark_lui_ori,
      &&mark_beq_nop, &&mark_bne_nop, &&mark_j_nop, &&mark_jal_nop, &&mark_jr_nop};
#undef BP_LABEL
#define BP_DISPATCH goto *kHandlers[s->code]
#define BP_OP(op) op_##op:
#define BP_MARK(code, label) label:
#define BP_RUN_AS(op) goto op_##op
  BP_FETCH;
#else
#define BP_DISPATCH goto dispatch
#define BP_OP(op) case static_cast<uint8_t>(Op::op):
#define BP_MARK(code, label) case code:
#define BP_RUN_AS(op) scratch = unmarked(*s); s = &scratch; goto dispatch
  BP_FETCH;
dispatch:
  switch (s->code) {
#endif

#define BP_ALU(OP)                                                   \
  BP_OP(OP)                                                          \
    write(s->d, step::value<Op::OP>(faults, r, *s));                 \
    sequential();                                                    \
    BP_NEXT;
#define BP_TRAPPING(OP)                                                          \
  BP_OP(OP)                                                                      \
    if (isa::overflows(Op::OP, r[s->s], r[s->t], static_cast<uint16_t>(s->k))) { \
      trap(ExcCode::overflow, 0);                                                \
      BP_FETCH;                                                                  \
    }                                                                            \
    write(s->d, step::value<Op::OP>(faults, r, *s));                             \
    sequential();                                                                \
    BP_NEXT;

  BP_ALU(sll) BP_ALU(srl) BP_ALU(sra) BP_ALU(sllv) BP_ALU(srlv) BP_ALU(srav)
  BP_ALU(addu) BP_ALU(subu) BP_ALU(and_) BP_ALU(or_) BP_ALU(xor_) BP_ALU(nor)
  BP_ALU(slt) BP_ALU(sltu) BP_ALU(addiu) BP_ALU(slti) BP_ALU(sltiu)
  BP_ALU(andi) BP_ALU(ori) BP_ALU(xori) BP_ALU(lui)
  BP_TRAPPING(add) BP_TRAPPING(sub) BP_TRAPPING(addi)

  BP_OP(jr)
    transfer(true, r[s->s]);
    BP_NEXT;
  BP_OP(j)
    transfer(true, isa::jump_target(pc, s->k));
    BP_NEXT;
  BP_OP(jal) {
    if constexpr (kFaulty) {
      if (!faults.jal_no_link)
        write(s->d, faults.template stuck<Op::jal>(pc + (faults.jal_link_plus4 ? 4 : 8)));
    } else {
      write(s->d, pc + 8);
    }
    transfer(true, isa::jump_target(pc, s->k));
    BP_NEXT;
  }
  BP_OP(beq)
    transfer(r[s->s] == r[s->t], isa::branch_target(pc, static_cast<uint16_t>(s->k)));
    BP_NEXT;
  BP_OP(bne)
    transfer(r[s->s] != r[s->t], isa::branch_target(pc, static_cast<uint16_t>(s->k)));
    BP_NEXT;

  BP_OP(lw) {
    const uint32_t a = r[s->s] + isa::sext16(static_cast<uint16_t>(s->k));
    if (a & 3) {
      trap(ExcCode::address_load, a);
      BP_FETCH;
    }
    uint32_t v;
    if (const uint32_t off = a - map::kKseg0; off < map::kRamBytes) {
      v = ram[off >> 2];
    } else if (const auto stop = load_slow(pc, a, v)) {
      end = *stop;
      goto not_run;
    }
    if constexpr (kFaulty) {
      v = faults.template stuck<Op::lw>(v);
      if (faults.load_delay_slot) {
        newer = DelayedLoad{s->d, v};
        if constexpr (kTrace)
          if (s->d != kSink) policy.on_write(pc, s->d, v);
        sequential();
        BP_NEXT;
      }
    }
    write(s->d, v);
    sequential();
    BP_NEXT;
  }
  BP_OP(sw) {
    const uint32_t a = r[s->s] + isa::sext16(static_cast<uint16_t>(s->k));
    const uint32_t v = r[s->t];
    if (a & 3) {
      trap(ExcCode::address_store, a);
      BP_FETCH;
    }
    if (const uint32_t off = a - map::kKseg0; off < map::kRamBytes) {
      ram[off >> 2] = v;
    } else if (const auto stop = store_slow(pc, a, v)) {
      end = *stop;
      goto not_run;
    }
    if constexpr (kTrace) policy.on_store(pc, a, v);
    sequential();
    BP_NEXT;
  }
  BP_OP(lb) BP_OP(lbu) BP_OP(lh) BP_OP(lhu) BP_OP(lwl) BP_OP(lwr) BP_OP(sb) BP_OP(sh) BP_OP(swl)
  BP_OP(swr) BP_OP(mult) BP_OP(multu) BP_OP(div) BP_OP(divu) BP_OP(mfhi) BP_OP(mflo) BP_OP(mthi)
  BP_OP(mtlo) BP_OP(bltz) BP_OP(bgez) BP_OP(blez) BP_OP(bgtz) BP_OP(bltzal) BP_OP(bgezal)
  BP_OP(jalr) BP_OP(syscall) BP_OP(break_) BP_OP(mfc0) BP_OP(mtc0) BP_OP(rfe)
  BP_OP(invalid)
    trap(ExcCode::reserved_instruction, 0);
    BP_FETCH;

  BP_MARK(kStop, mark_stop)
    end = static_cast<End>(s->k);
    goto not_run;

  BP_MARK(kCountdown, mark_countdown) {
    // addiu $r, $r, -1; bne $r back; a slot that changes nothing: with $r = N the loop runs N
    // passes of three instructions (2^32 for N = 0) and leaves $r = 0. The closed form takes
    // as many whole passes as the budget allows and leaves any rest to the instructions.
    if constexpr (kClosedForm) {
      if (!bd) {
        const uint32_t count = r[s->d];
        const uint64_t passes = count ? count : uint64_t{1} << 32;
        const uint64_t whole = std::min(passes, (budget - n + 1) / 3);
        if (whole > 0) {
          r[s->d] = count - static_cast<uint32_t>(whole);
          n += 3 * whole - 1;
          if (whole == passes) pc += 12, npc = pc + 4;
          BP_NEXT;
        }
      }
    }
    write(s->d, step::value<Op::addiu>(faults, r, *s));
    sequential();
    BP_NEXT;
  }

  BP_MARK(kSelfLoop, mark_self_loop) {
    const auto op = static_cast<Op>(s->d);
    const bool taken = op == Op::j || ((r[s->s] == r[s->t]) == (op == Op::beq));
    if (taken && !bd) goto stuck;
    scratch = unmarked(*s);
    s = &scratch;
    BP_DISPATCH;
  }

  // The pairs: both instructions when the first is not in a delay slot and the budget has room
  // for the second. A marked slot lies in boot memory, so its neighbour is s[1].
#define BP_PAIR_READY (kClosedForm && !bd && n < budget)
  BP_MARK(kLuiOri, mark_lui_ori)
    if (BP_PAIR_READY) {
      r[s->d] = s->k << 16;
      r[s[1].d] = r[s[1].s] | (s[1].k & 0xFFFF);
      ++n, pc += 8, npc = pc + 4;
      BP_NEXT;
    }
    BP_RUN_AS(lui);
#define BP_BRANCH_NOP(code, label, op, taken)                                          \
  BP_MARK(code, label)                                                                 \
    if (BP_PAIR_READY) {                                                               \
      ++n;                                                                             \
      pc = (taken) ? isa::branch_target(pc, static_cast<uint16_t>(s->k)) : pc + 8;     \
      npc = pc + 4;                                                                    \
      BP_NEXT;                                                                         \
    }                                                                                  \
    BP_RUN_AS(op);
  BP_BRANCH_NOP(kBeqNop, mark_beq_nop, beq, r[s->s] == r[s->t])
  BP_BRANCH_NOP(kBneNop, mark_bne_nop, bne, r[s->s] != r[s->t])
#undef BP_BRANCH_NOP
  BP_MARK(kJNop, mark_j_nop)
    if (BP_PAIR_READY) {
      ++n, pc = isa::jump_target(pc, s->k), npc = pc + 4;
      BP_NEXT;
    }
    BP_RUN_AS(j);
  BP_MARK(kJalNop, mark_jal_nop)
    if (BP_PAIR_READY) {
      r[s->d] = pc + 8;
      ++n, pc = isa::jump_target(pc, s->k), npc = pc + 4;
      BP_NEXT;
    }
    BP_RUN_AS(jal);
  BP_MARK(kJrNop, mark_jr_nop)
    // A jump to itself over a slot that changes nothing never leaves.
    if (r[s->s] == pc && !bd) goto stuck;
    if (BP_PAIR_READY) {
      ++n, pc = r[s->s], npc = pc + 4;
      BP_NEXT;
    }
    BP_RUN_AS(jr);
#undef BP_PAIR_READY

  stuck:
    end = End::stuck;
    goto not_run;

  fetch_outside: {
    const Fetch f = fetch_slow(pc, scratch);
    s = &scratch;
    if (f == Fetch::slot) {
      BP_OBSERVE
      BP_DISPATCH;
    }
    if (f == Fetch::trap) {
      trap(ExcCode::address_load, pc);
      BP_FETCH;
    }
    end = End::bus_error;
    goto not_run;
  }

#if !BP_THREADED
    default:
      goto not_run;
  }
#endif
// clang-format on

#undef BP_ALU
#undef BP_TRAPPING
#undef BP_OP
#undef BP_MARK
#undef BP_RUN_AS
#undef BP_DISPATCH
#undef BP_NEXT
#undef BP_FETCH
#undef BP_OBSERVE

not_run :  // the instruction at pc did not run
           --n;
at_limit : pc_ = pc, npc_ = npc, bd_ = bd;
retired_ += n - trapped;
trapped_ += trapped;
delayed_ = {older, newer};
return end;
}

}  // namespace bp::core
