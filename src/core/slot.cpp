// Predecoding of instruction words through rules derived once from the instruction table: one
// lookup by opcode (or function) says which fields a word uses and which must be zero, so that a
// word decodes without branching on its form.
#include "core/slot.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace bp::core {

namespace {

using isa::Form;

struct Rule {
  uint8_t code = static_cast<uint8_t>(isa::Op::invalid);
  isa::Writes dest = isa::Writes::none;
  uint8_t s_mask = 0, t_mask = 0;  // 31 when the field is an operand
  uint8_t s_fixed = 0;             // HI or LO as the source of mfhi and mflo
  uint8_t k_shift = 0;
  uint32_t k_mask = 0;
  uint32_t must_be_zero = 0;
  uint32_t must_be = 0;  // the other fixed bits, which only rfe has
};

// Indexed by the instruction table's decode key.
struct Rules {
  std::array<Rule, isa::kDecodeKeys> by_key{};

  Rules() {
    using isa::Op;
    constexpr uint32_t kImm = 0xFFFF;
    for (const isa::OpInfo& o : isa::kOps) {
      Rule r;
      r.code = static_cast<uint8_t>(o.op);
      const isa::FixedBits fixed = isa::fixed_bits(o);
      r.must_be_zero = fixed.mask & ~fixed.value, r.must_be = fixed.value;
      // A store keeps the register it stores in d as well, as a load keeps the one it writes.
      r.dest = o.form == Form::mem ? isa::Writes::rt : o.writes;
      switch (o.form) {
        case Form::shift: r.t_mask = 31, r.k_shift = 6, r.k_mask = 31; break;
        case Form::shiftv:
        case Form::r3: r.s_mask = r.t_mask = 31; break;
        case Form::rs: r.s_mask = 31; break;
        case Form::jalr: r.s_mask = 31; break;
        case Form::muldiv: r.s_mask = r.t_mask = 31; break;
        case Form::rd: r.s_fixed = o.has(isa::prop::reads_hi) ? kHi : kLo; break;
        case Form::code: r.k_shift = 6, r.k_mask = 0xFFFFF; break;
        case Form::jump: r.k_mask = 0x03FFFFFFu; break;
        case Form::branch: r.s_mask = r.t_mask = 31, r.k_mask = kImm; break;
        case Form::branchz:
        case Form::regimm: r.s_mask = 31, r.k_mask = kImm; break;
        case Form::lui: r.t_mask = 31, r.k_mask = kImm; break;
        case Form::arith:
        case Form::logic:
        case Form::mem: r.s_mask = r.t_mask = 31, r.k_mask = kImm; break;
        case Form::cop0: r.t_mask = 31, r.k_shift = 11, r.k_mask = 31; break;
        case Form::cop0op: break;
      }
      by_key[isa::decode_key(o)] = r;
    }
  }
};

const Rules& rules() {
  static const Rules r;
  return r;
}

// Branch-free but for the rare invalid word: images mix the forms too finely for a branch on
// them to be predicted.
Slot decode_with(const Rules& rules, uint32_t w) {
  // SPECIAL and the plain opcodes without a branch; REGIMM and COP0 words are rare.
  const uint32_t opcode = w >> 26;
  unsigned key = opcode ? opcode : 64 + (w & 63);
  bool fixed_ones = true;
  if (opcode == 1 || opcode == 16) [[unlikely]] {
    key = isa::decode_key(w);
    fixed_ones = (w & rules.by_key[key].must_be) == rules.by_key[key].must_be;
  }
  const Rule& r = rules.by_key[key];
  if (r.code == static_cast<uint8_t>(isa::Op::invalid) || (w & r.must_be_zero) || !fixed_ones)
    return Slot{static_cast<uint8_t>(isa::Op::invalid), 0, 0, 0, w};
  const uint64_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
  // The destination of each value of isa::Writes side by side, one byte each; none, and the
  // pair the multiply unit writes through its own path, go to the sink.
  using W = isa::Writes;
  static_assert(int(W::none) == 0 && int(W::rd) == 1 && int(W::rt) == 2 && int(W::ra) == 3 &&
                int(W::hi) == 4 && int(W::lo) == 5 && int(W::hi_lo) == 6);
  const uint64_t dests =
      rd << 8 | rt << 16 | uint64_t{isa::Reg::ra} << 24 | uint64_t{kHi} << 32 | uint64_t{kLo} << 40;
  const auto d = static_cast<uint32_t>((dests >> (8 * static_cast<unsigned>(r.dest))) & 0xFF);
  return Slot{r.code, static_cast<uint8_t>(d + (d == 0) * kSink),
              static_cast<uint8_t>((rs & r.s_mask) | r.s_fixed),
              static_cast<uint8_t>(rt & r.t_mask), (w >> r.k_shift) & r.k_mask};
}

}  // namespace

Slot predecode(uint32_t word) { return decode_with(rules(), word); }

void predecode_le(std::span<const uint8_t> bytes, Slot* out) {
  const Rules& r = rules();
  size_t at = 0;
  for (; at + 4 <= bytes.size(); at += 4) {
    uint32_t w;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, bytes.data() + at, 4);
    } else {
      w = uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
          uint32_t{bytes[at + 3]} << 24;
    }
    *out++ = decode_with(r, w);
  }
  if (at < bytes.size()) {
    uint32_t w = 0;
    for (size_t i = 0; at + i < bytes.size(); ++i) w |= uint32_t{bytes[at + i]} << (8 * i);
    *out = decode_with(r, w);
  }
}

uint32_t word_of(const Slot& slot) {
  const Slot s = unmarked(slot);
  if (s.code >= static_cast<uint8_t>(isa::Op::invalid)) return s.k;
  const auto op = static_cast<isa::Op>(s.code);
  // mfc0 and mtc0 keep their coprocessor register in k.
  const unsigned rd = isa::info(op).form == isa::Form::cop0 ? s.k : s.d == kSink ? 0 : s.d;
  return isa::encode(op, rd, s.s, s.t, s.k & 31, static_cast<uint16_t>(s.k), s.k);
}

}  // namespace bp::core
