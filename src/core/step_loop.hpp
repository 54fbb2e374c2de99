// The step loop of the reference core, a template over a compile-time policy so that observing
// variants are built from the same code while the plain loop pays nothing for them.
#pragma once

#include <bit>

#include "core/core.hpp"
#include "core/memory_map.hpp"
#include "isa/semantics.hpp"

namespace bp::core {

template <class Policy>
Outcome Core::run(Policy& policy) {
  if (bus_error_) return outcome(End::bus_error);
  const uint64_t spent = retired_ + trapped_;
  const uint64_t budget = options_.limit > spent ? options_.limit - spent : 0;
  return outcome(execute(policy, budget));
}

// Runs at most `budget` instructions (retired or trapped). Returns End::limit when the budget is
// spent; the state stays in locals between the rare calls that need it in the members.
template <class Policy>
End Core::execute(Policy& policy, uint64_t budget) {
  using isa::Op;
  uint32_t* const r = regs_.data();
  uint32_t* const ram = ram_.data();
  const Slot* const slots = slots_.data();
  const uint32_t boot_words = boot_words_;
  uint32_t pc = pc_, npc = npc_;
  bool bd = bd_;
  uint64_t n = 0, trapped = 0;
  End end = End::limit;

  auto trap = [&](ExcCode code, uint32_t bad) {
    ++trapped;
    take_exception(code, pc, bd, bad);
    pc = map::kGeneralVector, npc = pc + 4, bd = false;
  };

  for (; n < budget; ++n) {
    Slot fetched;
    const Slot* sp;
    // The rotation turns a misaligned or out-of-range pc into a large index in one compare.
    if (const uint32_t i = std::rotr(pc - map::kResetVector, 2); i < boot_words) [[likely]] {
      sp = &slots[i];
    } else {
      const Fetch f = fetch_slow(pc, fetched);
      if (f == Fetch::trap) {
        trap(ExcCode::address_load, pc);
        continue;
      }
      if (f == Fetch::bus_error) {
        end = End::bus_error;
        break;
      }
      sp = &fetched;
    }
    const Slot s = *sp;
    if constexpr (Policy::kObserve) policy.on_execute(*this, pc, s);

    uint32_t next = npc + 4;
    bool transfer = false;
    const uint16_t imm = static_cast<uint16_t>(s.k);
    const uint8_t sa = static_cast<uint8_t>(s.k);
#define BP_ALU(OP)                                         \
  case Op::OP:                                             \
    r[s.d] = isa::result(Op::OP, r[s.s], r[s.t], imm, sa); \
    break;
#define BP_TRAPPING(OP)                                    \
  case Op::OP:                                             \
    if (isa::overflows(Op::OP, r[s.s], r[s.t], imm)) {     \
      trap(ExcCode::overflow, 0);                          \
      continue;                                            \
    }                                                      \
    r[s.d] = isa::result(Op::OP, r[s.s], r[s.t], imm, sa); \
    break;

    switch (static_cast<Op>(s.code)) {
      BP_ALU(sll)
      BP_ALU(srl)
      BP_ALU(sra)
      BP_ALU(sllv)
      BP_ALU(srlv)
      BP_ALU(srav)
      BP_ALU(addu)
      BP_ALU(subu)
      BP_ALU(and_)
      BP_ALU(or_)
      BP_ALU(xor_)
      BP_ALU(nor)
      BP_ALU(slt)
      BP_ALU(sltu)
      BP_ALU(addiu)
      BP_ALU(slti)
      BP_ALU(sltiu)
      BP_ALU(andi)
      BP_ALU(ori)
      BP_ALU(xori)
      BP_ALU(lui)
      BP_TRAPPING(add)
      BP_TRAPPING(sub)
      BP_TRAPPING(addi)
      case Op::jr: next = r[s.s], transfer = true; break;
      case Op::j: next = isa::jump_target(pc, s.k), transfer = true; break;
      case Op::jal:
        r[isa::Reg::ra] = pc + 8;
        next = isa::jump_target(pc, s.k), transfer = true;
        break;
      case Op::beq:
        if (r[s.s] == r[s.t]) next = isa::branch_target(pc, imm);
        transfer = true;
        break;
      case Op::bne:
        if (r[s.s] != r[s.t]) next = isa::branch_target(pc, imm);
        transfer = true;
        break;
      case Op::lw: {
        const uint32_t a = r[s.s] + isa::sext16(imm);
        if (a & 3) {
          trap(ExcCode::address_load, a);
          continue;
        }
        uint32_t v;
        if (const uint32_t off = a - map::kKseg0; off < map::kRamBytes) {
          v = ram[off >> 2];
        } else {
          if (const auto stop = load_slow(pc, a, v)) {
            end = *stop;
            goto out;
          }
        }
        r[s.d] = v;
        break;
      }
      case Op::sw: {
        const uint32_t a = r[s.s] + isa::sext16(imm);
        if (a & 3) {
          trap(ExcCode::address_store, a);
          continue;
        }
        if (const uint32_t off = a - map::kKseg0; off < map::kRamBytes) {
          ram[off >> 2] = r[s.t];
        } else if (const auto stop = store_slow(pc, a, r[s.t])) {
          end = *stop;
          goto out;
        }
        break;
      }
      case Op::invalid: trap(ExcCode::reserved_instruction, 0); continue;
      default:  // kStop
        end = static_cast<End>(s.k);
        goto out;
    }
#undef BP_ALU
#undef BP_TRAPPING
    pc = npc, npc = next, bd = transfer;
  }
out:
  pc_ = pc, npc_ = npc, bd_ = bd;
  retired_ += n - trapped;
  trapped_ += trapped;
  return end;
}

}  // namespace bp::core
