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

// The dispatch table lists the handlers from the instruction table's own list, so that it follows
// the op codes by construction; the marks come after `invalid`.
static_assert(kStop == static_cast<int>(isa::Op::invalid) + 1 && kCodeCount == kJrNop + 1);

struct NoFaults {};

// The faults as the loop keeps them: a local copy, which no register store can alias.
template <bool kFaulty>
auto effects(const FaultSet& f) {
  if constexpr (kFaulty)
    return f.effects();
  else
    return NoFaults{};
}

template <class Faults>
inline constexpr bool kFaultsOn = std::is_same_v<Faults, FaultEffects>;

template <isa::Op op, class Faults>
inline uint32_t value(const Faults& faults, const uint32_t* r, const Slot& s) {
  const auto imm = static_cast<uint16_t>(s.k);
  const auto sa = static_cast<uint8_t>(s.k);
  if constexpr (kFaultsOn<Faults>)
    return faults.template result<op>(r[s.s], r[s.t], imm, sa);
  else
    return isa::result(op, r[s.s], r[s.t], imm, sa);
}

// The other results, with the faults applied where there are any.
template <isa::Op op, class Faults>
inline uint32_t loaded(const Faults& faults, uint32_t word, uint32_t address, uint32_t old) {
  if constexpr (kFaultsOn<Faults>)
    return faults.template loaded<op>(word, address, old);
  else
    return isa::loaded(op, word, address, old);
}
template <isa::Op op, class Faults>
inline isa::HiLo product(const Faults& faults, uint32_t s, uint32_t t) {
  if constexpr (kFaultsOn<Faults>)
    return faults.template product<op>(s, t);
  else
    return isa::multiply_divide(op, s, t);
}
template <isa::Op op, class Faults>
inline bool links(const Faults& faults) {
  if constexpr (kFaultsOn<Faults>)
    return faults.template links<op>();
  else
    return true;
}
template <isa::Op op, class Faults>
inline uint32_t link(const Faults& faults, uint32_t pc) {
  if constexpr (kFaultsOn<Faults>)
    return faults.template link<op>(pc);
  else
    return isa::link(pc);
}
template <isa::Op op, class Faults>
inline uint32_t stuck(const Faults& faults, uint32_t v) {
  if constexpr (kFaultsOn<Faults>)
    return faults.template stuck<op>(v);
  else
    return v;
}
template <isa::Op op, class Faults>
inline uint32_t lane_address(const Faults& faults, uint32_t address) {
  if constexpr (kFaultsOn<Faults>)
    return faults.template lane_address<op>(address);
  else
    return address;
}

// Whether the instruction of a slot has written its destination by the time it retires (the
// write of a delayed load is still to come).
inline bool wrote(const Slot& s, const FaultEffects& faults) {
  const Slot u = unmarked(s);
  const auto op = static_cast<isa::Op>(u.code);
  if (u.code >= kStop || isa::is_load(op)) return false;
  if (op == isa::Op::jal) return !faults.jal_no_link;
  if (op == isa::Op::bltzal) return !faults.bltzal_no_link;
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
  // Boot memory is fetched from the slots in kernel mode; in user mode every fetch takes the slow
  // path, which refuses kseg0 and kseg1.
  uint32_t boot_words = cp0_.user_mode() ? 0 : boot_words_;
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
  // Exception entry before the instruction at pc: the writes of earlier loads are made.
  auto enter = [&](ExcCode code, uint32_t bad, unsigned coprocessor) BP_ALWAYS_INLINE {
    if constexpr (sees_exceptions<Policy>()) policy.on_exception(code, pc, bd);
    if constexpr (kFaulty) {
      if (older.reg != kSink) r[older.reg] = older.value;
      older = newer = DelayedLoad{};
    }
    pc = take_exception(code, pc, bd, bad, coprocessor), npc = pc + 4, bd = false;
    boot_words = boot_words_;
  };
  auto trap = [&](ExcCode code, uint32_t bad, unsigned coprocessor) BP_ALWAYS_INLINE {
    ++trapped;
    enter(code, bad, coprocessor);
  };
  // The exception the instruction at pc raises, taken at trap_taken.
  ExcCode trap_code = ExcCode::overflow;
  uint32_t trap_bad = 0;
  unsigned trap_coprocessor = 0;
#define BP_TRAP(code, bad) \
  do {                     \
    trap_code = code;      \
    trap_bad = bad;        \
    goto trap_taken;       \
  } while (0)

  auto write = [&](uint8_t d, uint32_t v) BP_ALWAYS_INLINE {
    r[d] = v;
    if constexpr (kTrace)
      if (d != kSink) policy.on_write(pc, d, v);
  };
  auto sequential = [&]() BP_ALWAYS_INLINE { pc = npc, npc += 4, bd = false; };
  auto transfer = [&](bool taken, uint32_t target) BP_ALWAYS_INLINE {
    if constexpr (kFaulty) {
      if (taken && faults.no_delay_slot) {
        pc = target, npc = target + 4, bd = false;
        return;
      }
    }
    pc = npc, npc = taken ? target : npc + 4, bd = true;
  };
  // After mtc0 or rfe: the mode may have changed, and a software interrupt may be due before the
  // next instruction.
  auto cp0_written = [&](uint32_t reg) BP_ALWAYS_INLINE {
    if constexpr (kTrace) policy.on_cp0(pc, reg, cp0_.read(reg));
    sequential();
    boot_words = cp0_.user_mode() ? 0 : boot_words_;
    if (cp0_.interrupt_pending()) [[unlikely]]
      enter(ExcCode::interrupt, 0, 0);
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
#define BP_LABEL(op, ...) &&op_##op,
  static const void* const kHandlers[kCodeCount] = {
      BP_ISA_OPS(BP_LABEL) &&op_invalid, &&mark_stop, &&mark_countdown, &&mark_self_loop, &&mark_lui_ori,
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

#define BP_ALU(OP)                                   \
  BP_OP(OP)                                          \
    write(s->d, step::value<Op::OP>(faults, r, *s)); \
    sequential();                                    \
    BP_NEXT;
#define BP_TRAPPING(OP)                                                          \
  BP_OP(OP)                                                                      \
    if (isa::overflows(Op::OP, r[s->s], r[s->t], static_cast<uint16_t>(s->k))) { \
      BP_TRAP(ExcCode::overflow, 0);                                             \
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
  BP_OP(jal)
    if (step::links<Op::jal>(faults)) write(s->d, step::link<Op::jal>(faults, pc));
    transfer(true, isa::jump_target(pc, s->k));
    BP_NEXT;
  BP_OP(beq)
    transfer(r[s->s] == r[s->t], isa::branch_target(pc, static_cast<uint16_t>(s->k)));
    BP_NEXT;
  BP_OP(bne)
    transfer(r[s->s] != r[s->t], isa::branch_target(pc, static_cast<uint16_t>(s->k)));
    BP_NEXT;

  // The address `a` of a load or store, which traps unless it is aligned as the width needs.
#define BP_ADDRESS(OP, EXC)                                                 \
  const uint32_t a = r[s->s] + isa::sext16(static_cast<uint16_t>(s->k)); \
  if (a & isa::alignment(Op::OP)) BP_TRAP(EXC, a)
  // A load: the aligned word from RAM at once, from anywhere else through the slow path, then
  // the register as the load's width and alignment make it.
#define BP_LOAD(OP)                                                                    \
  BP_OP(OP) {                                                                          \
    BP_ADDRESS(OP, ExcCode::address_load);                                             \
    uint32_t word;                                                                     \
    if (const uint32_t off = a - map::kKseg0; off < map::kRamBytes) {                  \
      word = ram[off >> 2];                                                            \
    } else if (const auto stop = load_slow(pc, a, word, isa::lanes(Op::OP, a))) {      \
      end = *stop;                                                                     \
      goto not_run;                                                                    \
    }                                                                                  \
    if constexpr (sees_loads<Policy>()) policy.on_load(pc, a, word);                   \
    if constexpr (kFaulty) {                                                           \
      if (faults.load_delay_slot) {                                                    \
        /* lwl and lwr merge with a write still on its way, as an R3000 forwards it */ \
        const uint32_t old = older.reg == s->d ? older.value : r[s->d];                \
        const uint32_t v = step::loaded<Op::OP>(faults, word, a, old);                 \
        newer = DelayedLoad{s->d, v};                                                  \
        if constexpr (kTrace)                                                          \
          if (s->d != kSink) policy.on_write(pc, s->d, v);                             \
        sequential();                                                                  \
        BP_NEXT;                                                                       \
      }                                                                                \
    }                                                                                  \
    write(s->d, step::loaded<Op::OP>(faults, word, a, r[s->d]));                       \
    sequential();                                                                      \
    BP_NEXT;                                                                           \
  }
  // A store: the bytes in their lanes merged into the aligned word.
#define BP_STORE(OP)                                                       \
  BP_OP(OP) {                                                              \
    BP_ADDRESS(OP, ExcCode::address_store);                                \
    const uint32_t at = step::lane_address<Op::OP>(faults, a);             \
    const uint32_t lanes = isa::lanes(Op::OP, at);                         \
    const uint32_t v = isa::store_data(Op::OP, at, r[s->t]);               \
    if (const uint32_t off = a - map::kKseg0; off < map::kRamBytes) {      \
      ram[off >> 2] = (ram[off >> 2] & ~lanes) | v;                        \
    } else if (const auto stop = store_slow(pc, a, v, lanes)) {            \
      end = *stop;                                                         \
      goto not_run;                                                        \
    }                                                                      \
    if constexpr (kTrace) policy.on_store(pc, a & ~3u, v, lanes);          \
    sequential();                                                          \
    BP_NEXT;                                                               \
  }
#define BP_MULDIV(OP)                                                    \
  BP_OP(OP) {                                                            \
    const isa::HiLo h = step::product<Op::OP>(faults, r[s->s], r[s->t]); \
    write(kHi, h.hi);                                                    \
    write(kLo, h.lo);                                                    \
    sequential();                                                        \
    BP_NEXT;                                                             \
  }
  // The linking branches write the link whether or not they are taken, after reading rs.
#define BP_BRANCH(OP)                                                               \
  BP_OP(OP) {                                                                       \
    const bool taken = isa::taken(Op::OP, r[s->s], r[s->t]);                        \
    if constexpr (isa::links(Op::OP))                                               \
      if (step::links<Op::OP>(faults)) write(s->d, step::link<Op::OP>(faults, pc)); \
    transfer(taken, isa::branch_target(pc, static_cast<uint16_t>(s->k)));           \
    BP_NEXT;                                                                        \
  }

  BP_LOAD(lw) BP_LOAD(lb) BP_LOAD(lbu) BP_LOAD(lh) BP_LOAD(lhu) BP_LOAD(lwl) BP_LOAD(lwr)
  BP_STORE(sw) BP_STORE(sb) BP_STORE(sh) BP_STORE(swl) BP_STORE(swr)
  BP_MULDIV(mult) BP_MULDIV(multu) BP_MULDIV(div) BP_MULDIV(divu)
  BP_ALU(mfhi) BP_ALU(mflo) BP_ALU(mthi) BP_ALU(mtlo)
  BP_BRANCH(bltz) BP_BRANCH(bgez) BP_BRANCH(blez) BP_BRANCH(bgtz) BP_BRANCH(bltzal)
  BP_BRANCH(bgezal)

  BP_OP(jalr) {
    const uint32_t target = r[s->s];
    if (step::links<Op::jalr>(faults)) write(s->d, step::link<Op::jalr>(faults, pc));
    transfer(true, target);
    BP_NEXT;
  }
  BP_OP(syscall)
    BP_TRAP(ExcCode::syscall, 0);
  BP_OP(break_)
    BP_TRAP(ExcCode::breakpoint, 0);
  BP_OP(mfc0)
    write(s->d, step::stuck<Op::mfc0>(faults, cp0_.read(s->k)));
    sequential();
    BP_NEXT;
  BP_OP(mtc0)
    cp0_.write(s->k, r[s->t]);
    cp0_written(s->k);
    BP_NEXT;
  BP_OP(rfe) {
    bool pop = true;
    if constexpr (kFaulty) pop = !faults.rfe_no_pop;
    if (pop) cp0_.status = isa::status_pop(cp0_.status);
    cp0_written(isa::cp0::kStatus);
    BP_NEXT;
  }
  BP_OP(invalid) {
    const auto [code, coprocessor] = invalid_cause(s->k);
    trap_coprocessor = coprocessor;
    BP_TRAP(code, 0);
  }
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
#define BP_BRANCH_NOP(code, label, op, taken)                                      \
  BP_MARK(code, label)                                                             \
    if (BP_PAIR_READY) {                                                           \
      ++n;                                                                         \
      pc = (taken) ? isa::branch_target(pc, static_cast<uint16_t>(s->k)) : pc + 8; \
      npc = pc + 4;                                                                \
      BP_NEXT;                                                                     \
    }                                                                              \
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

  // Every trap comes here, so that the handlers stay short.
  // Only the invalid word sets the coprocessor: the next trap's Cause.CE is 0 again.
  trap_taken:
    trap(trap_code, trap_bad, trap_coprocessor);
    trap_coprocessor = 0;
    BP_FETCH;

  fetch_outside: {
    const Fetch f = fetch_slow(pc, scratch);
    s = &scratch;
    if (f == Fetch::slot) {
      BP_OBSERVE
      BP_DISPATCH;
    }
    if (f == Fetch::trap) BP_TRAP(ExcCode::address_load, pc);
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
#undef BP_ADDRESS
#undef BP_LOAD
#undef BP_STORE
#undef BP_MULDIV
#undef BP_BRANCH
#undef BP_TRAP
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
