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

enum Dest : uint8_t { kNone, kRt, kRd, kRa };

struct Rule {
  uint8_t code = static_cast<uint8_t>(isa::Op::invalid);
  uint8_t dest = kNone;
  uint8_t s_mask = 0, t_mask = 0;  // 31 when the field is an operand
  uint8_t k_shift = 0;
  uint32_t k_mask = 0;
  uint32_t must_be_zero = 0;
};

// Indexed by the opcode, or for SPECIAL words by 64 plus the function field.
struct Rules {
  std::array<Rule, 128> by_code{};

  Rules() {
    constexpr uint32_t kRsField = 31u << 21, kSaField = 31u << 6, kImm = 0xFFFF;
    for (const isa::OpInfo& o : isa::kOps) {
      Rule r;
      r.code = static_cast<uint8_t>(o.op);
      bool special = true;
      switch (o.form) {
        case Form::shift:
          r.dest = kRd, r.t_mask = 31, r.k_shift = 6, r.k_mask = 31, r.must_be_zero = kRsField;
          break;
        case Form::shiftv:
        case Form::r3: r.dest = kRd, r.s_mask = r.t_mask = 31, r.must_be_zero = kSaField; break;
        case Form::jr: r.s_mask = 31, r.must_be_zero = 0x001FFFC0u; break;
        case Form::jump:
          special = false, r.dest = o.op == isa::Op::jal ? kRa : kNone, r.k_mask = 0x03FFFFFFu;
          break;
        case Form::branch: special = false, r.s_mask = r.t_mask = 31, r.k_mask = kImm; break;
        case Form::lui:
          special = false, r.dest = kRt, r.t_mask = 31, r.k_mask = kImm, r.must_be_zero = kRsField;
          break;
        case Form::arith:
        case Form::logic:
        case Form::mem:
          special = false, r.dest = kRt, r.s_mask = r.t_mask = 31, r.k_mask = kImm;
          break;
      }
      by_code[special ? 64u + o.funct : o.opcode] = r;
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
  const uint32_t opcode = w >> 26;
  const Rule& r = rules.by_code[opcode ? opcode : 64 + (w & 63)];
  if (r.code == static_cast<uint8_t>(isa::Op::invalid) || (w & r.must_be_zero))
    return Slot{static_cast<uint8_t>(isa::Op::invalid), 0, 0, 0, w};
  const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
  // The four choices of Dest side by side, one byte each.
  const uint32_t dests = rt << 8 | rd << 16 | uint32_t{isa::Reg::ra} << 24;
  const uint32_t d = (dests >> (8 * r.dest)) & 0xFF;
  return Slot{r.code, static_cast<uint8_t>(d + (d == 0) * kSink),
              static_cast<uint8_t>(rs & r.s_mask), static_cast<uint8_t>(rt & r.t_mask),
              (w >> r.k_shift) & r.k_mask};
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
  return isa::encode(op, s.d == kSink ? 0 : s.d, s.s, s.t, s.k & 31, static_cast<uint16_t>(s.k),
                     s.k);
}

}  // namespace bp::core
