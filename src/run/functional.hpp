// Functional coverage: what a run of an image on the reference core exercised, counted from the
// observation path: operand classes per instruction, loads and stores by width, alignment, sign
// and segment, read-after-write distances between instruction classes, HI/LO producer to
// consumer distances, delay-slot contents and exceptions by the transfer they follow.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "core/core.hpp"
#include "isa/isa.hpp"

namespace bp::run {

// The classes of instructions whose pairs count; `other` (syscall, break, a reserved word) is in
// no pair.
enum class OpClass : uint8_t { alu, shift, load, store, branch, jump, muldiv, hilo, cop0, other };
inline constexpr size_t kPairClasses = 9;  // alu to cop0
OpClass op_class(isa::Op op);
std::string_view name(OpClass c);  // "alu", "shift", ..., "hilo", "cop0", "other"

// Which register fields an instruction reads, from the one definition of what it reads.
bool reads_rs(isa::Op op);
bool reads_rt(isa::Op op);

// The classes of an operand value: a register as 32 bits, an immediate as its 16-bit field.
enum class ValueClass : uint8_t { zero, one, minus_one, max, min };
inline constexpr size_t kValueClasses = 5;
std::string_view name(ValueClass c);  // "zero", "one", "minus-one", "max", "min"

// Where a load or store lands.
enum class Segment : uint8_t { kuseg, kseg0, kseg1, kseg2 };
std::string_view name(Segment s);

// The transfers a delay slot or an exception context is counted after, and the exceptions.
inline constexpr std::array<isa::Op, 12> kTransfers = {
    isa::Op::beq,    isa::Op::bne,    isa::Op::blez, isa::Op::bgtz, isa::Op::bltz, isa::Op::bgez,
    isa::Op::bltzal, isa::Op::bgezal, isa::Op::j,    isa::Op::jal,  isa::Op::jr,   isa::Op::jalr};
inline constexpr std::array<core::ExcCode, 8> kExceptions = {core::ExcCode::interrupt,
                                                             core::ExcCode::address_load,
                                                             core::ExcCode::address_store,
                                                             core::ExcCode::syscall,
                                                             core::ExcCode::breakpoint,
                                                             core::ExcCode::reserved_instruction,
                                                             core::ExcCode::coprocessor_unusable,
                                                             core::ExcCode::overflow};
inline constexpr std::array<isa::Op, 6> kHiLoProducers = {
    isa::Op::mult, isa::Op::multu, isa::Op::div, isa::Op::divu, isa::Op::mthi, isa::Op::mtlo};
inline constexpr size_t kDistances = 3;  // read-after-write 1 to 3 instructions apart

struct Functional {
  static constexpr size_t kOps = isa::kOpCount + 1;       // invalid last
  static constexpr size_t kSlotKinds = kPairClasses + 2;  // the classes, other, nop

  uint64_t instructions = 0;
  core::End end = core::End::limit;
  std::array<uint64_t, kOps> executed{};
  // [op][rs, rt, immediate][class]
  std::array<std::array<std::array<uint64_t, kValueClasses>, 3>, kOps> operands{};
  std::array<uint64_t, kOps> equal{};  // rs and rt the same value, for an op that reads both
  // [op][address bits 1..0][segment]
  std::array<std::array<std::array<uint64_t, 4>, 4>, kOps> memory{};
  // [producer class][consumer class][rs, rt][distance - 1]: the nearest write of the register
  std::array<std::array<std::array<std::array<uint64_t, kDistances>, 2>, kPairClasses>,
             kPairClasses>
      raw{};
  // [producer][mfhi, mflo][distance - 1, and 4 or more]
  std::array<std::array<std::array<uint64_t, kDistances + 1>, 2>, kHiLoProducers.size()> hilo{};
  // [transfer][class of the slot's instruction, other, nop]
  std::array<std::array<uint64_t, kSlotKinds>, kTransfers.size()> delay_slots{};
  // [exception][outside a delay slot, then in the slot of each transfer]
  std::array<std::array<uint64_t, kTransfers.size() + 1>, kExceptions.size()> exceptions{};
};

// Reached cells and the cells there are, per kind of count.
struct Reach {
  size_t reached = 0, of = 0;
};
struct FunctionalSummary {
  Reach ops, operands, memory, raw, hilo, delay_slots, exceptions;
};
FunctionalSummary summarise(const Functional& f);

// Runs the image from reset to its end (the fast-run switch set) and counts.
Functional functional_coverage(const core::Image& image, core::Options options = {});

void write_functional_text(std::ostream& out, const Functional& f);
void write_functional_json(std::ostream& out, const Functional& f);

}  // namespace bp::run
