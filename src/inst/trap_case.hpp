// The case template of the routines that take exceptions on purpose. A case sets Status to its
// stack pattern, sets up the faulting instruction's operands, arms the handler with the EPC it
// expects and runs the instruction, alone or in a delay slot. The handler returns to the word
// after it; the case then checks that the handler ran, and compares Cause, EPC, BadVAddr where
// the exception sets it, Status as pushed and as popped, and what the instruction must have
// left alone: its destination, or the memory word it would have stored into.
#pragma once

#include "image/asm.hpp"
#include "isa/isa.hpp"
#include "vectors/trap_set.hpp"

namespace bp::inst {

// Where a case reads what the exception left: the handler's record, or (the mfc0 routine)
// coprocessor 0 itself once the handler has returned, where Status is the popped one.
enum class Readout : uint8_t { record, cop0 };

// Case k of a routine whose faulting instruction is `op` (Op::invalid: a reserved word).
void write_trap_case(image::Asm& a, isa::Op op, int k, const vectors::TrapRecord& r, Readout how);

}  // namespace bp::inst
