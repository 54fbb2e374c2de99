// The architectural MIPS-I result of every instruction, each in one line: register results, loads
// and stores of every width, the multiply unit, branch conditions, links and the R3000's status
// stack. The build computes expected values with these and the reference core executes with them.
#pragma once

#include <cstdint>

#include "isa/isa.hpp"

namespace bp::isa {

constexpr uint32_t sext16(uint16_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
constexpr uint32_t zext16(uint16_t v) { return v; }
constexpr uint32_t sext8(uint8_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
}
constexpr int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// The value written to the destination register by `op`, from the rs value `s`, the rt value `t`,
// the immediate field `imm` and the shift-amount field `sa`. The ALU, shift and lui instructions
// have a result here, and the moves mfhi, mflo, mthi and mtlo, whose `s` is the value moved (HI or
// LO for mfhi and mflo); the others return 0.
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
    case Op::mfhi:
    case Op::mflo:
    case Op::mthi:
    case Op::mtlo: return s;
    default: return 0;
  }
}

// The alignment a load or store needs: its address's bits under this mask must be zero.
constexpr uint32_t alignment(Op op) {
  switch (op) {
    case Op::lw:
    case Op::sw: return 3;
    case Op::lh:
    case Op::lhu:
    case Op::sh: return 1;
    default: return 0;
  }
}

// The register after a load from `address`, where `word` is the aligned word holding it and `old`
// the register before (lwl and lwr keep some of its bytes). Little-endian: byte k of the word is
// bits 8k+7..8k. lwl fills the register's upper bytes with the word's bytes 0..k, lwr its lower
// bytes with bytes k..3, so that lwr at A and lwl at A+3 load the word at any A.
constexpr uint32_t loaded(Op op, uint32_t word, uint32_t address, uint32_t old) {
  const unsigned sh = 8 * (address & 3);
  switch (op) {
    case Op::lb: return sext8(static_cast<uint8_t>(word >> sh));
    case Op::lbu: return (word >> sh) & 0xFF;
    case Op::lh: return sext16(static_cast<uint16_t>(word >> sh));
    case Op::lhu: return (word >> sh) & 0xFFFF;
    case Op::lwl: return word << (24 - sh) | (old & (0x00FFFFFFu >> sh));
    case Op::lwr: return word >> sh | (old & ~(0xFFFFFFFFu >> sh));
    default: return word;  // lw
  }
}

// The bits of the aligned word that a load or store at `address` (byte k of the word) reads or
// writes: a byte one lane, a half two, lwl and swl the bytes 0..k, lwr and swr the bytes k..3, a
// word all.
constexpr uint32_t lanes(Op op, uint32_t address) {
  const unsigned sh = 8 * (address & 3);
  switch (op) {
    case Op::lb:
    case Op::lbu:
    case Op::sb: return 0xFFu << sh;
    case Op::lh:
    case Op::lhu:
    case Op::sh: return 0xFFFFu << sh;
    case Op::lwl:
    case Op::swl: return 0xFFFFFFFFu >> (24 - sh);
    case Op::lwr:
    case Op::swr: return 0xFFFFFFFFu << sh;
    default: return 0xFFFFFFFFu;  // lw, sw
  }
}
// The rt value `t` moved into the lanes a store to `address` writes (the other bits zero).
constexpr uint32_t store_data(Op op, uint32_t address, uint32_t t) {
  const unsigned sh = 8 * (address & 3);
  return (op == Op::swl ? t >> (24 - sh) : t << sh) & lanes(op, address);
}
// The aligned word `old` after the store.
constexpr uint32_t stored(Op op, uint32_t address, uint32_t old, uint32_t t) {
  return (old & ~lanes(op, address)) | store_data(op, address, t);
}

// HI and LO after mult, multu, div or divu of rs `s` by rt `t`: the 64-bit product, or the
// quotient in LO and the remainder in HI, both rounded toward zero (0x80000000 / -1 gives
// 0x80000000 remainder 0). A divide by zero leaves what the architecture leaves undefined; the
// core gives HI = s and LO = -1 (or 1 for a negative dividend of div), as R3000 parts do.
struct HiLo {
  uint32_t hi = 0, lo = 0;
  bool operator==(const HiLo&) const = default;
};
constexpr HiLo hi_lo(uint64_t v) {
  return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
}
constexpr HiLo multiply_divide(Op op, uint32_t s, uint32_t t) {
  const int64_t a = as_signed(s), b = as_signed(t);
  switch (op) {
    case Op::mult: return hi_lo(static_cast<uint64_t>(a * b));
    case Op::multu: return hi_lo(uint64_t{s} * t);
    case Op::div:
      if (t == 0) return {s, a < 0 ? 1u : ~0u};
      return {static_cast<uint32_t>(a % b), static_cast<uint32_t>(a / b)};
    case Op::divu:
      if (t == 0) return {s, ~0u};
      return {s % t, s / t};
    default: return {};
  }
}

// Whether a branch is taken on rs `s` and rt `t`; jumps are always taken.
constexpr bool taken(Op op, uint32_t s, uint32_t t) {
  switch (op) {
    case Op::beq: return s == t;
    case Op::bne: return s != t;
    case Op::bltz:
    case Op::bltzal: return as_signed(s) < 0;
    case Op::bgez:
    case Op::bgezal: return as_signed(s) >= 0;
    case Op::blez: return as_signed(s) <= 0;
    case Op::bgtz: return as_signed(s) > 0;
    default: return true;
  }
}

// The link of jal, jalr, bltzal and bgezal at `pc`: the instruction after the delay slot. The
// linking branches write it whether or not they are taken.
constexpr uint32_t link(uint32_t pc) { return pc + 8; }

// The R3000 Status register's stack of kernel/user and interrupt-enable bit pairs in bits 5..0
// (KUo IEo KUp IEp KUc IEc): an exception pushes it, entering kernel mode with interrupts off;
// rfe pops it, leaving the old pair where it was.
constexpr uint32_t status_push(uint32_t sr) { return (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2); }
constexpr uint32_t status_pop(uint32_t sr) { return (sr & ~0x0Fu) | ((sr >> 2) & 0x0Fu); }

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
