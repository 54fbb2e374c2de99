// The architectural MIPS-I result of every value-producing instruction, each in one line. The
// build computes expected values with these and the reference core executes with them.
#pragma once

#include <cstdint>

#include "isa/isa.hpp"

namespace bp::isa {

constexpr uint32_t sext16(uint16_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
constexpr uint32_t zext16(uint16_t v) { return v; }
constexpr int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// The value written to the destination register by `op`, from the rs value `s`, the rt value `t`,
// the immediate field `imm` and the shift-amount field `sa`. Only the ALU, shift and lui
// instructions have a result here; the others return 0.
constexpr uint32_t result(Op op, uint32_t s, uint32_t t, uint16_t imm, uint8_t sa) {
  switch (op) {
    case Op::sll: return t << (sa & 31);
    case Op::srl: return t >> (sa & 31);
    case Op::sra: return static_cast<uint32_t>(as_signed(t) >> (sa & 31));
    case Op::sllv: return t << (s & 31);
    case Op::srlv: return t >> (s & 31);
    case Op::srav: return static_cast<uint32_t>(as_signed(t) >> (s & 31));
    case Op::add:
    case Op::addu: return s + t;
    case Op::sub:
    case Op::subu: return s - t;
    case Op::and_: return s & t;
    case Op::or_: return s | t;
    case Op::xor_: return s ^ t;
    case Op::nor: return ~(s | t);
    case Op::slt: return as_signed(s) < as_signed(t) ? 1u : 0u;
    case Op::sltu: return s < t ? 1u : 0u;
    case Op::addi:
    case Op::addiu: return s + sext16(imm);
    case Op::slti: return as_signed(s) < as_signed(sext16(imm)) ? 1u : 0u;
    case Op::sltiu: return s < sext16(imm) ? 1u : 0u;
    case Op::andi: return s & zext16(imm);
    case Op::ori: return s | zext16(imm);
    case Op::xori: return s ^ zext16(imm);
    case Op::lui: return uint32_t{imm} << 16;
    default: return 0;
  }
}

// Whether `op` raises Integer Overflow on these operands (add, addi and sub only).
constexpr bool overflows(Op op, uint32_t s, uint32_t t, uint16_t imm) {
  const int64_t a = as_signed(s);
  int64_t r = 0;
  switch (op) {
    case Op::add: r = a + as_signed(t); break;
    case Op::sub: r = a - as_signed(t); break;
    case Op::addi: r = a + as_signed(sext16(imm)); break;
    default: return false;
  }
  return r < INT32_MIN || r > INT32_MAX;
}

}  // namespace bp::isa
