// The test routines, one row each: number, instruction, kind, the family writer of its cases,
// its frame variant and the set its cases are drawn from; and the link order of their modules.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inst/frame.hpp"
#include "isa/isa.hpp"

namespace bp::inst {

// What a routine tests of its instruction, which also gives its module name a suffix.
enum class Kind : uint8_t {
  plain,          // the instruction's results: n8_slt
  delay_slot,     // instructions in the delay slot of the transfer: n16_beq_ds
  overflow,       // the Integer Overflow trap: n67_add_ov
  address_error,  // the address error of a misaligned access or fetch: n70_lw_ade
  reserved,       // reserved instructions: n76_reserved
  directed,       // a sequence of instructions around a hazard or a rare state: n77_lwl_lwr
};

// The set a routine's cases come from; a writer serving several sets chooses by it. Every set is
// drawn from the routine's own stream, keyed by its number.
enum class Vectors : uint8_t {
  operands,       // operand pairs and the instruction's result
  lui_groups,     // the lui groups, no stream
  branch,         // branch operands and tags, composed to take and not take the branch
  jump_tags,      // tag pairs of a jump, never zero
  jump_tags_any,  // tag pairs of a jump, zero allowed
  slot_list,      // the fixed list of instructions run in a delay slot
  memory,         // data words, bases and displacements of the word load and store
  partial,        // the partial-word cases: edges, random, unaligned pairs
  products,       // multiply and divide operands
  moves,          // HI and LO values
  sign_branch,    // the sign-branch operands and tags
  jalr_regs,      // jalr's link and target registers and direction
  traps,          // the trap cases
  overflow,       // the sums at the edges that must not trap, then the trap cases
  status_traps,   // Status words read back, then address-error traps read from coprocessor 0
  cause_status,   // Cause words, then Status words
  rfe_stacks,     // status stacks popped by rfe
  // The directed routines' sets: words drawn from the routine's stream around fixed shapes.
  merge_pairs,    // lwl and lwr pairs: two words and the register's old value per case
  segment_block,  // a block of words stored whole and in part, loaded back by every width
  hilo_order,     // divides overtaken by younger writers of HI and LO, readers at distances
  wraps,          // sums that leave the word: edges and drawn addiu operands
  trap_kinds,     // one case per kind of trapping instruction
  reset_record,   // no stream: the reset record
  slot_traps,     // one case per branch and jump kind, faults in turn
  fields,         // shared and $zero register fields
  undefined,      // every undefined word class, free bits drawn
  nested,         // status stacks pushed twice
};

struct Routine {
  int number;                 // test number k, the order in which the sequencer calls it
  std::string_view mnemonic;  // its name: the instruction under test (or transfer), or "reserved"
  isa::Op op;  // that instruction; invalid for reserved words; a directed routine's main one
  Kind kind;
  bool handler;       // takes exceptions on purpose: the image carries the exception handler
  CaseWriter writer;  // the family writer of its cases
  Vectors vectors;
  FrameVariant frame = FrameVariant::standard;

  std::string base() const;    // "n16_beq_ds"
  std::string module() const;  // "inst/n16_beq_ds"
  std::string symbol() const;  // "n16_beq_ds_test"
  std::string title() const;   // "the delay slot of beq"
};

// Routines 1 to 36 make the default image; the others follow them. Routines 1 to 76 test one
// instruction each; the directed routines after them test what lies between instructions, and an
// image that holds one also records the reset state and fails a routine at any exception it did
// not arm for.
inline constexpr int kDefaultRoutines = 36;
inline constexpr int kInstructionRoutines = 76;

// Indexed by number - 1; the routines are 1 to kRoutineCount.
extern const std::span<const Routine> kRoutines;
extern const int kRoutineCount;
const Routine& routine(int number);

// The routines one family writer serves, in test-number order.
std::vector<const Routine*> family(CaseWriter writer);

// The default image's test numbers in the order their modules are placed, after the start
// module; the later routines are placed behind them in test-number order.
extern const std::array<int, kDefaultRoutines> kLinkOrder;

}  // namespace bp::inst
