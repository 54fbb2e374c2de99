// Test vector sets of the routines that take exceptions on purpose: where the faulting
// instruction stands, the Status the case sets before it, and its operands, with the Cause,
// EPC-relative place, BadVAddr and Status the handler must see.
#pragma once

#include <cstdint>
#include <vector>

#include "isa/arch.hpp"
#include "isa/semantics.hpp"
#include "vectors/vector_set.hpp"

namespace bp::vectors {

// Where the faulting instruction stands: alone, or in the delay slot of a taken beq, of a bne
// that is not taken, or of a j; the transfers all lead to the word after the slot.
enum class TrapForm : uint8_t { plain, taken_branch, untaken_branch, jump };

struct TrapRecord {
  TrapForm form = TrapForm::plain;
  // Status before: BEV and a random KU/IE stack with KUc clear, so that kernel mode survives
  // the handler's rfe.
  uint32_t status = 0;
  // add, sub: rs and rt; addi: rs and the immediate field; loads and stores: the base and the
  // displacement field; jr: the target's misalignment (1 to 3) and 0; syscall, break: 0 and
  // the code; reserved instructions: 0 and the word.
  uint32_t a = 0, b = 0;
  // The destination's value before, which it must keep (overflow, loads); stores: the word the
  // case stores first at the aligned address, which the faulting store must leave.
  uint32_t word = 0;
  uint32_t data = 0;      // stores: the register stored
  bool in_place = false;  // overflow: the destination is rs itself

  uint32_t address() const { return a + isa::sext16(static_cast<uint16_t>(b)); }
  bool operator==(const TrapRecord&) const = default;
};

inline constexpr std::size_t kTrapCases = 24;

// Cause.ExcCode of the exception the faulting instruction raises: op is the instruction
// (Op::invalid for a reserved word). Address errors of jr are those of the fetch at its target.
isa::ExcCode exc_code(isa::Op op);
bool is_store_error(isa::Op op);
// Cause as the handler sees it: ExcCode and, for a faulting instruction in a delay slot, BD.
uint32_t trap_cause(isa::Op op, TrapForm form);
// Status as the exception pushes it, and as the handler's rfe leaves it.
uint32_t pushed_status(const TrapRecord& r);
uint32_t popped_status(const TrapRecord& r);

// The set of routine `number`: syscall, break_, add, addi, sub, lw, lh, lhu, sw, sh, jr or
// invalid (reserved instructions); another op throws std::logic_error.
//
// Laws. The form runs through plain, taken branch, untaken branch, jump from case to case (jr:
// always plain). The stack pattern is 6 random bits with KUc cleared. add, addi, sub: first a
// fixed list of edge pairs, then random pairs that overflow, alternately above the largest and
// below the smallest word; every third case writes its result over rs. Loads and stores: a
// word of the RAM window of its own, a random displacement field and the misalignment 1, 2, 3
// (halves 1, 3) in turn; random non-zero words for the destination, the stored register and
// the word stored first. jr: the misalignment 1, 2, 3 in turn. syscall, break: a random 20-bit
// code. Reserved instructions: one of kReservedWords in turn, its free bits random.
std::vector<TrapRecord> draw_trap_set(isa::Op op, uint64_t seed, int number);

// A reserved instruction: the bits that make it one, and the bits left free.
struct ReservedWord {
  uint32_t fixed;
  uint32_t free;
};
// Opcodes, SPECIAL functions and REGIMM selectors that an R3000 reserves and that no object
// dumper reads as an instruction of its own (opcode 29, a jump of a later extension, is left
// out).
extern const std::vector<ReservedWord> kReservedWords;

// The cases of add, addi and sub around the edges that must not trap: results of exactly the
// largest or smallest word, and their neighbours. B as a record holds it.
std::vector<Record> overflow_boundaries(isa::Op op);

}  // namespace bp::vectors
