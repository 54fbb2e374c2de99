// Drawing the exception sets.
#include "vectors/trap_set.hpp"

#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "isa/semantics.hpp"
#include "vectors/memory_set.hpp"
#include "vectors/rng.hpp"

namespace bp::vectors {

using isa::Op;

namespace {

// The first member holds the bits that make the word reserved, the second masks the bits that may
// be random. Here the opcode field, bits 31 to 26, is fixed.
constexpr ReservedWord opcode(uint32_t o) { return {o << 26, 0x03FFFFFFu}; }
// Opcode 0 with the function field in bits 5 to 0 fixed; bits 25 to 6 are free.
constexpr ReservedWord special(uint32_t f) { return {f, 0x03FFFFC0u}; }
// Opcode 1 with the rt field in bits 20 to 16 fixed; the rs field and the low half are free.
constexpr ReservedWord regimm(uint32_t rt) { return {1u << 26 | rt << 16, 0x03E0FFFFu}; }

// The edge pairs that overflow, as a record holds them (addi: the immediate field).
std::vector<std::pair<uint32_t, uint32_t>> overflow_edges(Op op) {
  switch (op) {
    case Op::add:
      // Several pairs miss the range by exactly one: 0x40000000 twice gives 2^31, and 0xBFFFFFFF +
      // 0xC0000000 gives -2^31 - 1.
      return {{0x7FFFFFFF, 1},          {1, 0x7FFFFFFF},          {0x80000000, 0xFFFFFFFF},
              {0x80000000, 0x80000000}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x40000000, 0x40000000},
              {0xBFFFFFFF, 0xC0000000}};
    case Op::sub:
      return {{0x7FFFFFFF, 0xFFFFFFFF}, {0x80000000, 1},          {0, 0x80000000},
              {0x7FFFFFFF, 0x80000000}, {0x80000000, 0x7FFFFFFF}, {0xFFFFFFFE, 0x7FFFFFFF}};
    default:
      // Reached for addi, whose second value is sign-extended: 0x80007FFF with 0x8000 means minus
      // 0x8000 and lands one below the smallest word.
      return {{0x7FFFFFFF, 1},
              {0x7FFF8001, 0x7FFF},
              {0x80000000, 0xFFFF},
              {0x80007FFF, 0x8000},
              {0x7FFFFFFF, 0x7FFF}};
  }
}

// A random pair whose result lies above the largest word (or below the smallest).
std::pair<uint32_t, uint32_t> overflowing(Op op, Rng& r, bool above) {
  for (;;) {
    uint32_t a, b;
    if (op == Op::addi) {
      // The immediate's sign decides the side; rs within its reach of the edge.
      const uint32_t reach = 1 + r.below(above ? 0x7FFF : 0x8000);
      // rs lies fewer than reach steps from the edge, so the sum always crosses it. With reach 5
      // above, a is at least 0x7FFFFFFB and a + 5 at least 0x80000000; below, b is 0xFFFB, which
      // is -5.
      b = above ? reach : 0x10000u - reach;
      a = above ? 0x7FFFFFFFu - r.below(reach) : 0x80000000u + r.below(reach);
    } else {
      // add can overflow only with operands of equal sign, sub only with operands of opposite
      // sign. The signs merely make overflow possible, so the test at the end of the loop still
      // has to redraw pairs whose result fits.
      const bool a_negative = !above, b_negative = op == Op::sub ? above : !above;
      a = nonzero_word(r), b = nonzero_word(r);
      a = a_negative ? a | 0x80000000u : a & 0x7FFFFFFFu;
      b = b_negative ? b | 0x80000000u : b & 0x7FFFFFFFu;
    }
    if (overflows(op, a, b)) return {a, b};
  }
}

}  // namespace

// draw_trap_set makes one case per entry, in this order, so the length of the table is the size of
// the reserved-instruction set and an entry's position decides its TrapForm.
const std::vector<ReservedWord> kReservedWords = {
    opcode(0x18),  opcode(0x19),  opcode(0x1A),  opcode(0x1B),  opcode(0x1C),  opcode(0x1E),
    opcode(0x1F),  opcode(0x27),  opcode(0x2C),  opcode(0x2D),  opcode(0x2F),  opcode(0x34),
    opcode(0x37),  opcode(0x3C),  opcode(0x3F),  special(0x01), special(0x05), special(0x0A),
    special(0x0B), special(0x0E), special(0x0F), special(0x14), special(0x17), special(0x1C),
    special(0x1F), special(0x28), special(0x2C), special(0x30), special(0x34), special(0x3F),
    regimm(0x02),  regimm(0x03),  regimm(0x08),  regimm(0x0C),  regimm(0x0F),  regimm(0x12),
    regimm(0x13),  regimm(0x1F),
};

// Also the gate of draw_trap_set: an op without a case here is refused before anything is drawn.
isa::ExcCode exc_code(Op op) {
  using isa::ExcCode;
  switch (op) {
    case Op::syscall: return ExcCode::syscall;
    case Op::break_: return ExcCode::breakpoint;
    case Op::invalid: return ExcCode::reserved_instruction;
    case Op::add:
    case Op::addi:
    case Op::sub: return ExcCode::overflow;
    case Op::sw:
    case Op::sh: return ExcCode::address_store;
    case Op::lw:
    case Op::lh:
    case Op::lhu:
    // jr reports a load error because the fetch from the misaligned target faults, not the jump
    // itself.
    case Op::jr: return ExcCode::address_load;
    default:
      throw std::logic_error("no exception is tested of " + std::string(isa::info(op).mnemonic));
  }
}
bool is_store_error(Op op) { return isa::is_store(op); }

uint32_t trap_cause(Op op, TrapForm form) {
  return (form == TrapForm::plain ? 0 : isa::kCauseBd) | isa::cause_code(exc_code(op));
}
uint32_t pushed_status(const TrapRecord& r) { return isa::status_push(r.status); }
// Popped from the pushed word, not copied from r.status: the push drops the oldest pair of mode
// and interrupt bits, and the pop can't bring it back.
uint32_t popped_status(const TrapRecord& r) { return isa::status_pop(pushed_status(r)); }

std::vector<TrapRecord> draw_trap_set(Op op, uint64_t seed, int number) {
  (void)exc_code(op);  // throws for an op no exception routine tests
  Rng r = stream(seed, number);
  const std::size_t cases = op == Op::invalid ? kReservedWords.size() : kTrapCases;
  const std::vector<std::pair<uint32_t, uint32_t>> edges =
      isa::traps_on_overflow(op) ? overflow_edges(op)
                                 : std::vector<std::pair<uint32_t, uint32_t>>{};
  std::set<uint32_t> used;
  std::vector<TrapRecord> set;
  for (std::size_t i = 0; i < cases; ++i) {
    TrapRecord c;
    // The cast relies on TrapForm having enumerators for 0 to 3.
    c.form = op == Op::jr ? TrapForm::plain : static_cast<TrapForm>(i % 4);
    // The six random bits are the status stack. KUc is cleared to stay in kernel mode, and the
    // interrupt mask stays 0, so IEc may be set without an interrupt being taken.
    c.status = isa::kStatusBev | (r.below(64) & ~isa::kStatusKuc);
    if (isa::traps_on_overflow(op)) {
      std::tie(c.a, c.b) = i < edges.size() ? edges[i] : overflowing(op, r, i % 2 == 0);
      if (!overflows(op, c.a, c.b)) throw std::logic_error("an overflow edge that does not");
      // Every third case; as 3 and 4 have no common factor, in_place meets each of the four forms
      // within twelve cases.
      c.in_place = i % 3 == 2;
      c.word = c.in_place ? c.a : nonzero_word(r);
    } else if (isa::is_load(op) || isa::is_store(op)) {
      const bool halves = isa::access_width(op) == 2;
      // A half is misaligned only at an odd address, hence 1 or 3; a word at 1, 2 or 3.
      const uint32_t misalignment = halves ? 1 + 2 * (i % 2) : 1 + i % 3;
      uint32_t at;
      do at = kWindowBegin + 4 * r.below((kWindowEnd - kWindowBegin) / 4);
      while (!used.insert(at).second);
      c.b = random_imm(r);
      // Solved backwards so that base plus displacement hits the chosen byte: at 0x80020100,
      // misalignment 1 and b 0xFFFC (-4) give a = 0x80020105.
      c.a = at + misalignment - isa::sext16(static_cast<uint16_t>(c.b));
      c.word = nonzero_word(r);
      // The data must differ from the word in memory, or a store that wrongly went through would
      // leave no trace.
      if (isa::is_store(op)) do
          c.data = nonzero_word(r);
        while (c.data == c.word);
    } else if (op == Op::jr) {
      // Only the misalignment, 1 to 3, is recorded here, not a whole target address.
      c.a = 1 + i % 3;
    } else if (op == Op::invalid) {
      const ReservedWord& w = kReservedWords[i];
      c.b = w.fixed | (r.next32() & w.free);
    } else {
      // Fills the 20-bit code field of syscall and break.
      c.b = r.below(1u << 20);
    }
    set.push_back(c);
  }
  return set;
}

// The counterpart of overflow_edges: fixed pairs at the limits whose result still fits, returned
// with that result. Nothing is random, so there is no seed.
std::vector<Record> overflow_boundaries(Op op) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  switch (op) {
    case Op::add:
      // The first sum is exactly the largest word, and 0xC0000000 twice is exactly the smallest.
      pairs = {{0x7FFFFFFE, 1},          {0x7FFFFFFF, 0},          {0x80000000, 0},
               {0x80000001, 0xFFFFFFFF}, {0xC0000000, 0xC0000000}, {0x3FFFFFFF, 0x40000000},
               {0x7FFFFFFF, 0x80000000}};
      break;
    case Op::sub:
      pairs = {{0x7FFFFFFE, 0xFFFFFFFF}, {0xFFFFFFFF, 0x7FFFFFFF}, {0x80000000, 0},
               {0, 0x7FFFFFFF},          {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000, 0x80000000},
               {0xFFFFFFFF, 0x80000000}};
      break;
    case Op::addi:
      // With the immediate sign-extended, 0x80008000 and 0x8000 give exactly 0x80000000.
      pairs = {{0x7FFF8000, 0x7FFF}, {0x80008000, 0x8000}, {0x7FFFFFFF, 0xFFFF},
               {0x80000000, 0x0001}, {0x80000000, 0x7FFF}, {0x7FFFFFFF, 0x8000}};
      break;
    default: throw std::logic_error("no overflow boundaries of this op");
  }
  std::vector<Record> out;
  for (auto [a, b] : pairs) {
    // Guards the table: a pair added by mistake that does overflow throws instead of entering the
    // set with a meaningless expected value.
    if (overflows(op, a, b)) throw std::logic_error("a boundary case that overflows");
    out.push_back({a, b, expected_value(op, a, b)});
  }
  return out;
}

}  // namespace bp::vectors
