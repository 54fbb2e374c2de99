// Drawing the ALU and shift vector sets.
#include "vectors/vector_set.hpp"

#include <bitset>
#include <optional>
#include <stdexcept>
#include <string>

#include "isa/semantics.hpp"
#include "vectors/rng.hpp"

namespace bp::vectors {

using isa::Form;
using isa::Op;

namespace {

// How operand B is drawn.
enum class Law : uint8_t { word, immediate, amount };

std::optional<Law> law_of(Op op) {
  if (op == Op::invalid) return std::nullopt;
  switch (isa::info(op).form) {
    case Form::r3: return Law::word;
    case Form::arith:
    case Form::logic: return Law::immediate;
    case Form::shift:
    case Form::shiftv: return Law::amount;
    default: return std::nullopt;
  }
}

// The fields the instruction takes operands A and B from.
struct Fields {
  uint32_t s = 0, t = 0;
  uint16_t imm = 0;
  uint8_t sa = 0;
};
Fields fields(Op op, uint32_t a, uint32_t b) {
  switch (isa::info(op).form) {
    case Form::arith:
    case Form::logic: return {a, 0, static_cast<uint16_t>(b), 0};
    case Form::shift: return {0, a, 0, static_cast<uint8_t>(b)};
    case Form::shiftv: return {b, a, 0, 0};
    default: return {a, b, 0, 0};
  }
}

// Operand B as the instruction combines it with A: an immediate after its extension.
uint32_t b_as_combined(Op op, uint32_t b) {
  const uint16_t field = static_cast<uint16_t>(b);
  switch (isa::info(op).form) {
    case Form::arith: return isa::sext16(field);
    case Form::logic: return isa::zext16(field);
    default: return b;
  }
}

// add and sub drop their overflowing random pairs; every other overflowing draw is redrawn.
bool discards_overflow(Op op) {
  return isa::traps_on_overflow(op) && isa::info(op).form == isa::Form::r3;
}

// A non-zero operand B, except that a shift amount may be 0.
uint32_t draw_b(Law law, Rng& r) {
  switch (law) {
    case Law::word: return nonzero_word(r);
    case Law::immediate: return nonzero_imm(r);
    case Law::amount: return r.below(32);
  }
  return 0;
}

Record record(Op op, uint32_t a, uint32_t b) { return {a, b, expected_value(op, a, b)}; }

std::vector<Record> random_segment(Op op, Law law, Rng& r) {
  std::vector<Record> out;
  for (std::size_t i = 0; i < kRandomDraws; ++i) {
    for (;;) {
      const uint32_t a = nonzero_word(r);
      const uint32_t b = draw_b(law, r);
      // Equal operands would make sub and xor give 0 and a comparison see a value against
      // itself: drawn again.
      if (a == b_as_combined(op, b)) continue;
      if (overflows(op, a, b)) {
        if (discards_overflow(op)) break;
        continue;
      }
      out.push_back(record(op, a, b));
      break;
    }
  }
  return out;
}

bool holds_every_amount(const std::vector<Record>& records) {
  std::bitset<32> seen;
  for (const Record& rec : records) seen.set(rec.b & 31);
  return seen.all();
}

// A record of a zero segment, redrawn while it overflows (sub's A-zero segment with B the most
// negative word would; nothing else can).
template <class DrawA, class DrawB>
Record safe_record(Op op, DrawA draw_a, DrawB draw_b) {
  for (;;) {
    const uint32_t a = draw_a(), b = draw_b();
    if (!overflows(op, a, b)) return record(op, a, b);
  }
}

}  // namespace

Segment segment_of(const SegmentSizes& sizes, std::size_t index) {
  for (std::size_t s = 0; s + 1 < kSegments; ++s) {
    if (index < sizes[s]) return static_cast<Segment>(s);
    index -= sizes[s];
  }
  return Segment::all_zero;
}

uint32_t expected_value(Op op, uint32_t a, uint32_t b) {
  const Fields f = fields(op, a, b);
  return isa::result(op, f.s, f.t, f.imm, f.sa);
}

bool overflows(Op op, uint32_t a, uint32_t b) {
  const Fields f = fields(op, a, b);
  return isa::overflows(op, f.s, f.t, f.imm);
}

VectorSet draw_set(Op op, uint64_t seed, int number) {
  const std::optional<Law> law = law_of(op);
  if (!law)
    throw std::logic_error("no vector set for " + std::string(op == Op::invalid
                                                                  ? "an invalid word"
                                                                  : isa::info(op).mnemonic));
  Rng r = stream(seed, number);

  std::vector<Record> random = random_segment(op, *law, r);
  // A core that mishandles one shift amount must be caught by every shift routine, so each
  // random segment holds all 32 amounts; a draw that misses one is drawn again as a whole.
  while (*law == Law::amount && !holds_every_amount(random)) random = random_segment(op, *law, r);

  VectorSet set;
  set.records = std::move(random);
  set.sizes[0] = set.records.size();
  for (std::size_t i = 0; i < kZeroSegment; ++i)
    set.records.push_back(safe_record(
        op, [&] { return nonzero_word(r); }, [] { return 0u; }));
  for (std::size_t i = 0; i < kZeroSegment; ++i)
    set.records.push_back(safe_record(
        op, [] { return 0u; }, [&] { return draw_b(*law, r); }));
  set.records.push_back(record(op, 0, 0));
  set.sizes[1] = set.sizes[2] = kZeroSegment;
  set.sizes[3] = 1;
  return set;
}

}  // namespace bp::vectors
