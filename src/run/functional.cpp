// Counting functional coverage from the observed records, and its text and JSON forms.
#include "run/functional.hpp"

#include <algorithm>
#include <iomanip>
#include <string>

#include "isa/semantics.hpp"
#include "run/observe.hpp"
#include "run/output.hpp"

namespace bp::run {

namespace {

using isa::Op;

// Runs an image once on a core with Counter as the observer, which sorts each observed instruction
// into the count tables of a Functional. The tables are indexed by the numeric values of enums and
// by positions in fixed lists. Both writers take the filled tables, call summarise for the reached
// and possible totals, and then print the details. The same predicates on ops and classes decide
// what is counted, what is possible and what is printed, so a change to one of them moves all
// three together.
constexpr size_t index_of(Op op) { return static_cast<size_t>(op); }
Op op_at(size_t i) { return static_cast<Op>(i); }

// Gives the index of v in a, or -1 when it is absent; callers test for -1 before using the result
// as a table index.
template <class Array, class T>
int position(const Array& a, T v) {
  const auto it = std::find(a.begin(), a.end(), v);
  return it == a.end() ? -1 : static_cast<int>(it - a.begin());
}

// What the fields of an instruction with rs 1 and rt 2 read, by the isa's own rule.
bool reads_field(Op op, unsigned field) {
  // Op::invalid has no fields to ask about, so it is answered before the isa's rule is consulted.
  if (op == Op::invalid) return false;
  isa::Decoded d;
  // The three fields get different numbers, so a yes for register 1 can only come from rs and a
  // yes for 2 only from rt.
  d.op = op, d.rs = 1, d.rt = 2, d.rd = 3;
  return isa::reads_register(d, field);
}

bool has_immediate(Op op) {
  // This must come before isa::info, which is not asked about Op::invalid here. Of the remaining
  // ops only the arith and logic forms have an immediate that is counted.
  if (op == Op::invalid) return false;
  const isa::Form form = isa::info(op).form;
  return form == isa::Form::arith || form == isa::Form::logic;
}
bool is_memory(Op op) { return isa::is_load(op) || isa::is_store(op); }

// any tells whether v is one of the five special values; when it is false, the returned class is a
// filler and must not be counted. For a 16-bit immediate the caller masks v first: 0xFFFF is then
// minus one and 0x8000 the minimum, while as 32-bit values both fall in no class.
ValueClass classify(uint32_t v, bool sixteen, bool& any) {
  const uint32_t ones = sixteen ? 0xFFFFu : 0xFFFFFFFFu;
  const uint32_t max = sixteen ? 0x7FFFu : 0x7FFFFFFFu, min = sixteen ? 0x8000u : 0x80000000u;
  any = true;
  if (v == 0) return ValueClass::zero;
  if (v == 1) return ValueClass::one;
  if (v == ones) return ValueClass::minus_one;
  if (v == max) return ValueClass::max;
  if (v == min) return ValueClass::min;
  any = false;
  return ValueClass::zero;
}

// The bounds belong to the upper segment: 0x9FFFFFFF is still kseg0 and 0xA0000000 is kseg1.
Segment segment_of(uint32_t address) {
  if (address < 0x80000000u) return Segment::kuseg;
  if (address < 0xA0000000u) return Segment::kseg0;
  if (address < 0xC0000000u) return Segment::kseg1;
  return Segment::kseg2;
}

// The general register an instruction wrote, 0 for none.
uint8_t written_gpr(const Observed& e) {
  // Takes the first write to registers 1 to 31. Writes to coprocessor 0 and to register 0 are
  // passed over, the latter because $0 reads as zero whatever is written to it.
  for (uint8_t i = 0; i < e.writes; ++i)
    if (!e.write[i].cp0 && e.write[i].reg >= 1 && e.write[i].reg <= 31) return e.write[i].reg;
  return 0;
}

// Holds what must be remembered from one instruction to the next, so one Counter serves one run
// and must see its records in order. It writes into the Functional it refers to, which has to
// outlive it.
struct Counter {
  Functional& f;
  struct Recent {
    uint8_t reg = 0;
    OpClass cls = OpClass::other;
  };
  // Index 0 is the instruction just before the current one, so index d stands for distance d + 1.
  std::array<Recent, kDistances> recent{};  // the newest first
  // The number of the last instruction that wrote HI and of the last that wrote LO. They mean
  // nothing until the matching hi_by or lo_by, a place in kHiLoProducers, is no longer -1.
  uint64_t hi_at = 0, lo_at = 0;
  int hi_by = -1, lo_by = -1;
  Op previous = Op::invalid;

  // Pairs a read with the nearest earlier writer of the register. If an alu op and then a load
  // both wrote $8, a read right after the load counts as load at distance 1, and the alu op gets
  // nothing.
  void read_after_write(OpClass consumer, unsigned operand, uint8_t reg) {
    if (reg == 0 || reg > 31) return;
    for (size_t d = 0; d < recent.size(); ++d) {
      if (recent[d].reg != reg) continue;
      const OpClass producer = recent[d].cls;
      if (producer != OpClass::other && consumer != OpClass::other)
        ++f.raw[static_cast<size_t>(producer)][static_cast<size_t>(consumer)][operand][d];
      // The search ends at the nearest writer even when its class is not counted, since an older
      // value of the register is no longer what is read.
      return;
    }
  }

  void operator()(const Observed& e) {
    const Op op = e.op();
    const size_t i = index_of(op);
    const OpClass cls = op_class(op);
    // Counted before any look at ran or exception, so an instruction that trapped is included.
    ++f.executed[i];

    bool any = false;
    const bool rs = reads_rs(op), rt = reads_rt(op);
    if (rs) {
      const ValueClass c = classify(e.rs, false, any);
      if (any) ++f.operands[i][0][static_cast<size_t>(c)];
    }
    if (rt) {
      const ValueClass c = classify(e.rt, false, any);
      if (any) ++f.operands[i][1][static_cast<size_t>(c)];
    }
    if (has_immediate(op)) {
      const ValueClass c = classify(e.slot.k & 0xFFFFu, true, any);
      if (any) ++f.operands[i][2][static_cast<size_t>(c)];
    }
    // Compares values, not register numbers, so two different registers holding the same value
    // count as well.
    if (rs && rt && e.rs == e.rt) ++f.equal[i];

    // Only an access that was made is counted; one that trapped before reaching memory leaves no
    // mark here.
    if (is_memory(op) && e.access != Observed::Access::none) {
      // The offset is signed: rs 0x80001000 with offset 0xFFFF gives 0x80000FFF, counted at
      // address bits 3 in kseg0.
      const uint32_t address = e.rs + isa::sext16(static_cast<uint16_t>(e.slot.k));
      ++f.memory[i][address & 3][static_cast<size_t>(segment_of(address))];
    }

    // Looked up before this instruction enters recent, so one that reads and writes the same
    // register is not paired with itself.
    if (rs) read_after_write(cls, 0, e.slot.s);
    if (rt) read_after_write(cls, 1, e.slot.t);

    if (op == Op::mfhi || op == Op::mflo) {
      const bool hi = op == Op::mfhi;
      const int by = hi ? hi_by : lo_by;
      if (by >= 0) {
        // Distances above kDistances share the last slot: with kDistances 3, a distance of 1 goes
        // to index 0 and one of 7 to index 3. The lower bound of 1 holds because the current
        // instruction is recorded as a producer only further down.
        const uint64_t d = e.number - (hi ? hi_at : lo_at);
        ++f.hilo[static_cast<size_t>(by)][hi ? 0 : 1][std::min<uint64_t>(d, kDistances + 1) - 1];
      }
    }
    if (const int p = position(kHiLoProducers, op); p >= 0 && e.ran && !e.exception) {
      // A move to one of the two registers leaves the other's last producer in place; the other
      // producers replace both. One that trapped replaces neither.
      if (op != Op::mtlo) hi_at = e.number, hi_by = p;
      if (op != Op::mthi) lo_at = e.number, lo_by = p;
    }

    if (e.delay_slot) {
      // The transfer a slot belongs to is the instruction seen just before it.
      if (const int t = position(kTransfers, previous); t >= 0) {
        // A nop is told by its whole word, because its encoding is a shift of $0 and would
        // otherwise be counted in the shift column. It gets the last column instead.
        const size_t kind =
            e.word == isa::kNop ? Functional::kSlotKinds - 1 : static_cast<size_t>(cls);
        ++f.delay_slots[static_cast<size_t>(t)][kind];
      }
    }
    if (e.exception) {
      // Context 0 is outside a delay slot; context t + 1 is the slot of transfer t.
      size_t context = 0;
      if (e.exception_delay_slot) {
        // If the exception lies at this record's own pc, this is the slot instruction and the
        // transfer came before it. Otherwise this record is taken as the transfer, with the
        // exception at its slot.
        const Op transfer = e.exception_pc == e.pc ? previous : op;
        if (const int t = position(kTransfers, transfer); t >= 0)
          context = static_cast<size_t>(t) + 1;
      }
      if (const int x = position(kExceptions, *e.exception); x >= 0)
        ++f.exceptions[static_cast<size_t>(x)][context];
    }

    // Moves the entries one place back and drops the oldest. The ranges overlap towards the end,
    // so the copy has to run backwards.
    std::copy_backward(recent.begin(), recent.end() - 1, recent.end());
    // An instruction that wrote nothing, or trapped, still takes a place with register 0, so that
    // distances count instructions and not writes.
    recent[0] = Recent{e.ran && !e.exception ? written_gpr(e) : uint8_t{0}, cls};
    // Set last, since the delay-slot and exception counts above need the op before this one.
    previous = op;
  }
};

// Whether an op can write a general register, and so produce a read-after-write pair.
bool produces(Op op) { return isa::writes_register(op) && op_class(op) != OpClass::other; }

// Visits the cells that the summary treats as possible. A mask of 3 leaves only offset 0, a mask
// of 1 leaves 0 and 2, and a mask of 0 leaves all four. Accesses in kuseg and kseg2 are still
// counted and printed, but stay out of the summary.
template <class Visit>
void each_memory_cell(Visit visit) {
  for (size_t i = 0; i < static_cast<size_t>(isa::kOpCount); ++i) {
    if (!is_memory(op_at(i))) continue;
    const uint32_t mask = isa::alignment(op_at(i));
    for (uint32_t a = 0; a < 4; ++a)
      if ((a & mask) == 0)
        for (Segment s : {Segment::kseg0, Segment::kseg1}) visit(i, a, static_cast<size_t>(s));
  }
}

// Whether some op of class `c` reads through the operand (0 rs, 1 rt); whether some op of it
// writes a general register.
bool class_reads(OpClass c, unsigned operand) {
  // Answered from the ops themselves and not from a fixed table, so a change in the isa's rules
  // carries over to the possible pairs.
  for (size_t i = 0; i < static_cast<size_t>(isa::kOpCount); ++i)
    if (op_class(op_at(i)) == c && (operand == 0 ? reads_rs(op_at(i)) : reads_rt(op_at(i))))
      return true;
  return false;
}
bool class_writes(OpClass c) {
  for (size_t i = 0; i < static_cast<size_t>(isa::kOpCount); ++i)
    if (op_class(op_at(i)) == c && produces(op_at(i))) return true;
  return false;
}

std::string_view width_name(Op op) {
  // Partial-word ops are named by side, and must be caught before the width is looked at.
  if (isa::is_partial_word(op)) return op == Op::lwl || op == Op::swl ? "left" : "right";
  switch (isa::access_width(op)) {
    case 4: return "word";
    case 2: return "half";
    default: return "byte";
  }
}
std::string_view sign_name(Op op) {
  // Extension matters only for loads narrower than a word, so the others get a dash.
  if (isa::access_width(op) == 4 || !isa::is_load(op)) return "-";
  return isa::sign_extends(op) ? "signed" : "unsigned";
}

// Text longer than the width is kept whole, which pushes the rest of the line right instead of
// losing characters.
std::string pad(std::string_view s, size_t width) {
  std::string r(s);
  if (r.size() < width) r.append(width - r.size(), ' ');
  return r;
}
std::string rpad(const std::string& s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// "n" after a "/" unless first.
void append_cell(std::string& cells, size_t index, uint64_t n) {
  if (index) cells += '/';
  cells += std::to_string(n);
}

std::string_view transfer_name(size_t t) { return isa::info(kTransfers[t]).mnemonic; }

}  // namespace

// The order of the tests decides the class. Ops that write HI and LO together are taken out as
// muldiv before the wider hilo test, and invalid or trapping ops leave before isa::info is asked.
// What remains is alu unless its form is a shift.
OpClass op_class(Op op) {
  if (isa::is_load(op)) return OpClass::load;
  if (isa::is_store(op)) return OpClass::store;
  if (isa::is_branch(op)) return OpClass::branch;
  if (isa::is_jump(op)) return OpClass::jump;
  if (isa::is_cop0(op)) return OpClass::cop0;
  if (isa::writes(op) == isa::Writes::hi_lo) return OpClass::muldiv;
  if (isa::writes_hi_lo(op) || isa::reads_hi_lo(op)) return OpClass::hilo;
  if (op == Op::invalid || isa::always_traps(op)) return OpClass::other;
  const isa::Form form = isa::info(op).form;
  return form == isa::Form::shift || form == isa::Form::shiftv ? OpClass::shift : OpClass::alu;
}

std::string_view name(OpClass c) {
  // Indexed by the enum's value, so the names must stay in the order of OpClass; the tables for
  // ValueClass and Segment below follow the same rule.
  static constexpr std::string_view kNames[] = {"alu",  "shift",  "load", "store", "branch",
                                                "jump", "muldiv", "hilo", "cop0",  "other"};
  return kNames[static_cast<size_t>(c)];
}

bool reads_rs(Op op) { return reads_field(op, 1); }
bool reads_rt(Op op) { return reads_field(op, 2); }

std::string_view name(ValueClass c) {
  static constexpr std::string_view kNames[] = {"zero", "one", "minus-one", "max", "min"};
  return kNames[static_cast<size_t>(c)];
}

std::string_view name(Segment s) {
  static constexpr std::string_view kNames[] = {"kuseg", "kseg0", "kseg1", "kseg2"};
  return kNames[static_cast<size_t>(s)];
}

Functional functional_coverage(const core::Image& image, core::Options options) {
  Functional f;
  core::Core core(image, std::move(options));
  // The counter fills f through a reference while observe_run is running, so the tables are
  // complete only after that call returns.
  Counter counter{f};
  const core::Outcome outcome = observe_run(core, counter);
  f.instructions = core.executed();
  f.end = outcome.end;
  return f;
}

FunctionalSummary summarise(const Functional& f) {
  FunctionalSummary s;
  // Each call stands for one possible cell: it raises the total, and the reached number only if
  // the cell was hit at least once. How often it was hit does not matter.
  auto count = [](Reach& r, uint64_t n) {
    ++r.of;
    if (n) ++r.reached;
  };
  for (size_t i = 0; i < static_cast<size_t>(isa::kOpCount); ++i) {
    const Op op = op_at(i);
    count(s.ops, f.executed[i]);
    // An op that reads rs and rt and has no immediate adds 2 times 5 value classes and one cell
    // for equal operands, 11 in all.
    const bool reads[3] = {reads_rs(op), reads_rt(op), has_immediate(op)};
    for (size_t k = 0; k < 3; ++k)
      if (reads[k])
        for (size_t c = 0; c < kValueClasses; ++c) count(s.operands, f.operands[i][k][c]);
    if (reads[0] && reads[1]) count(s.operands, f.equal[i]);
  }
  each_memory_cell([&](size_t i, uint32_t a, size_t seg) { count(s.memory, f.memory[i][a][seg]); });
  for (size_t p = 0; p < kPairClasses; ++p) {
    // Pairs that no op could form are left out of the total, so that they do not appear as gaps.
    if (!class_writes(static_cast<OpClass>(p))) continue;
    for (size_t c = 0; c < kPairClasses; ++c)
      for (unsigned o = 0; o < 2; ++o)
        if (class_reads(static_cast<OpClass>(c), o))
          for (size_t d = 0; d < kDistances; ++d) count(s.raw, f.raw[p][c][o][d]);
  }
  // Stops short of the last slot: distances beyond kDistances are counted in the table but are not
  // asked for here.
  for (const auto& producer : f.hilo)
    for (const auto& consumer : producer)
      for (size_t d = 0; d < kDistances; ++d) count(s.hilo, consumer[d]);
  for (const auto& t : f.delay_slots)
    for (uint64_t n : t) count(s.delay_slots, n);
  for (size_t x = 0; x < kExceptions.size(); ++x)
    for (size_t c = 0; c < kTransfers.size() + 1; ++c)
      // An interrupt is taken between instructions, never at one in a delay slot.
      if (c == 0 || kExceptions[x] != core::ExcCode::interrupt)
        count(s.exceptions, f.exceptions[x][c]);
  return s;
}

void write_functional_text(std::ostream& out, const Functional& f) {
  const FunctionalSummary s = summarise(f);
  out << "functional coverage: " << f.instructions << " instructions, end " << core::name(f.end)
      << '\n';
  auto reach = [&](std::string_view what, const Reach& r) {
    out << "  " << pad(what, 22) << rpad(std::to_string(r.reached), 5) << " of "
        << rpad(std::to_string(r.of), 4) << '\n';
  };
  reach("instructions", s.ops);
  reach("operand classes", s.operands);
  reach("loads and stores", s.memory);
  reach("read-after-write", s.raw);
  reach("hi/lo distances", s.hilo);
  reach("delay-slot contents", s.delay_slots);
  reach("exception contexts", s.exceptions);

  out << "\noperand classes (counts of zero/one/minus-one/max/min; an immediate as its 16 bits)\n";
  // Runs to kOps and not kOpCount, so that the row for Op::invalid is visited; it is printed only
  // if such an instruction came up.
  for (size_t i = 0; i < Functional::kOps; ++i) {
    const Op op = op_at(i);
    if (op == Op::invalid) {
      if (f.executed[i])
        out << "  " << pad("invalid", 8) << rpad(std::to_string(f.executed[i]), 9) << '\n';
      continue;
    }
    out << "  " << pad(isa::info(op).mnemonic, 8) << rpad(std::to_string(f.executed[i]), 9);
    const bool reads[3] = {reads_rs(op), reads_rt(op), has_immediate(op)};
    static constexpr std::string_view kField[] = {"rs", "rt", "imm"};
    for (size_t k = 0; k < 3; ++k) {
      if (!reads[k]) continue;
      std::string cells;
      for (size_t c = 0; c < kValueClasses; ++c) append_cell(cells, c, f.operands[i][k][c]);
      out << "  " << kField[k] << ' ' << cells;
    }
    if (reads[0] && reads[1]) out << "  equal " << f.equal[i];
    out << '\n';
  }

  out << "\nloads and stores (accesses at address bits 1..0 = 0/1/2/3, by segment)\n";
  for (size_t i = 0; i < static_cast<size_t>(isa::kOpCount); ++i) {
    const Op op = op_at(i);
    if (!is_memory(op)) continue;
    out << "  " << pad(isa::info(op).mnemonic, 5) << pad(width_name(op), 6)
        << pad(sign_name(op), 9);
    // All four segments are printed, though the summary asks only for kseg0 and kseg1, which
    // therefore come first.
    for (Segment seg : {Segment::kseg0, Segment::kseg1, Segment::kseg2, Segment::kuseg}) {
      std::string cells;
      for (uint32_t a = 0; a < 4; ++a)
        append_cell(cells, a, f.memory[i][a][static_cast<size_t>(seg)]);
      out << "  " << name(seg) << ' ' << cells;
    }
    out << '\n';
  }

  for (unsigned o = 0; o < 2; ++o) {
    out << "\nread-after-write through " << (o ? "rt" : "rs")
        << " (producer down, consumer across; the distances 1 2 3 reached, . not, - none can)\n  "
        << pad("", 8);
    for (size_t c = 0; c < kPairClasses; ++c) out << pad(name(static_cast<OpClass>(c)), 7);
    out << '\n';
    for (size_t p = 0; p < kPairClasses; ++p) {
      out << "  " << pad(name(static_cast<OpClass>(p)), 8);
      for (size_t c = 0; c < kPairClasses; ++c) {
        std::string cell;
        const bool can =
            class_writes(static_cast<OpClass>(p)) && class_reads(static_cast<OpClass>(c), o);
        // Each distance takes one character: a pair reached at distances 1 and 3 but not 2 shows
        // as "1.3", and an impossible one as "---".
        for (size_t d = 0; d < kDistances; ++d)
          cell += !can ? '-' : f.raw[p][c][o][d] ? static_cast<char>('1' + d) : '.';
        out << pad(cell, 7);
      }
      out << '\n';
    }
  }

  out << "\nhi/lo producer to consumer (counts at distances 1/2/3/4 or more)\n";
  for (size_t p = 0; p < kHiLoProducers.size(); ++p) {
    out << "  " << pad(isa::info(kHiLoProducers[p]).mnemonic, 7);
    for (size_t c = 0; c < 2; ++c) {
      std::string cells;
      // One step more than kDistances, to include the slot for longer distances.
      for (size_t d = 0; d <= kDistances; ++d) append_cell(cells, d, f.hilo[p][c][d]);
      out << "  " << (c ? "mflo " : "mfhi ") << cells;
    }
    out << '\n';
  }

  out << "\ndelay-slot contents (counts by the class of the slot's instruction)\n  " << pad("", 8);
  for (size_t k = 0; k < Functional::kSlotKinds; ++k)
    out << rpad(
        std::string(k + 1 == Functional::kSlotKinds ? "nop" : name(static_cast<OpClass>(k))), 7);
  out << '\n';
  for (size_t t = 0; t < kTransfers.size(); ++t) {
    out << "  " << pad(transfer_name(t), 8);
    for (uint64_t n : f.delay_slots[t]) out << rpad(std::to_string(n), 7);
    out << '\n';
  }

  out << "\nexceptions (counts outside a delay slot, then in the slot of each transfer)\n  "
      << pad("", 22) << rpad("none", 6);
  for (size_t t = 0; t < kTransfers.size(); ++t) out << rpad(std::string(transfer_name(t)), 7);
  out << '\n';
  for (size_t x = 0; x < kExceptions.size(); ++x) {
    out << "  " << pad(core::name(kExceptions[x]), 22)
        << rpad(std::to_string(f.exceptions[x][0]), 6);
    // The loop shifts by one because column 0, printed above, holds the count outside a delay
    // slot.
    for (size_t t = 0; t < kTransfers.size(); ++t)
      out << rpad(std::to_string(f.exceptions[x][t + 1]), 7);
    out << '\n';
  }
}

void write_functional_json(std::ostream& out, const Functional& f) {
  const FunctionalSummary s = summarise(f);
  out << "{\"instructions\":" << f.instructions << ",\"end\":" << quoted(core::name(f.end))
      << ",\"summary\":{";
  // The pointers refer to the local summary s, which lives until the function returns.
  const std::pair<std::string_view, const Reach*> reaches[] = {
      {"instructions", &s.ops},
      {"operand_classes", &s.operands},
      {"loads_and_stores", &s.memory},
      {"read_after_write", &s.raw},
      {"hilo_distances", &s.hilo},
      {"delay_slot_contents", &s.delay_slots},
      {"exception_contexts", &s.exceptions}};
  bool first = true;
  for (const auto& [what, r] : reaches) {
    out << (first ? "" : ",") << quoted(what) << ":{\"reached\":" << r->reached
        << ",\"of\":" << r->of << '}';
    first = false;
  }
  out << "},\"ops\":[";
  first = true;
  // Unlike the text form, this writes the entry for Op::invalid even when its count is 0.
  for (size_t i = 0; i < Functional::kOps; ++i) {
    const Op op = op_at(i);
    out << (first ? "" : ",")
        << "{\"op\":" << quoted(op == Op::invalid ? "invalid" : isa::info(op).mnemonic)
        << ",\"class\":" << quoted(name(op_class(op))) << ",\"count\":" << f.executed[i];
    first = false;
    const bool reads[3] = {reads_rs(op), reads_rt(op), has_immediate(op)};
    static constexpr std::string_view kField[] = {"rs", "rt", "imm"};
    for (size_t k = 0; k < 3; ++k) {
      if (!reads[k]) continue;
      out << ',' << quoted(kField[k]) << ":{";
      for (size_t c = 0; c < kValueClasses; ++c)
        out << (c ? "," : "") << quoted(name(static_cast<ValueClass>(c))) << ':'
            << f.operands[i][k][c];
      out << '}';
    }
    if (reads[0] && reads[1]) out << ",\"equal\":" << f.equal[i];
    out << '}';
  }
  out << "],\"memory\":[";
  first = true;
  for (size_t i = 0; i < static_cast<size_t>(isa::kOpCount); ++i) {
    const Op op = op_at(i);
    if (!is_memory(op)) continue;
    for (uint32_t a = 0; a < 4; ++a)
      for (Segment seg : {Segment::kuseg, Segment::kseg0, Segment::kseg1, Segment::kseg2}) {
        const uint64_t n = f.memory[i][a][static_cast<size_t>(seg)];
        // Cells never hit are left out of this list, so a missing entry means a count of 0. The
        // lists after it write their zero counts.
        if (!n) continue;
        out << (first ? "" : ",") << "{\"op\":" << quoted(isa::info(op).mnemonic)
            << ",\"width\":" << quoted(width_name(op)) << ",\"sign\":" << quoted(sign_name(op))
            << ",\"alignment\":" << a << ",\"segment\":" << quoted(name(seg)) << ",\"count\":" << n
            << '}';
        first = false;
      }
  }
  out << "],\"read_after_write\":[";
  first = true;
  for (size_t p = 0; p < kPairClasses; ++p)
    for (size_t c = 0; c < kPairClasses; ++c)
      for (unsigned o = 0; o < 2; ++o) {
        // Impossible pairs are skipped, so a count of 0 in this list is a pair that could have
        // occurred and did not.
        if (!class_writes(static_cast<OpClass>(p)) || !class_reads(static_cast<OpClass>(c), o))
          continue;
        for (size_t d = 0; d < kDistances; ++d) {
          out << (first ? "" : ",") << "{\"producer\":" << quoted(name(static_cast<OpClass>(p)))
              << ",\"consumer\":" << quoted(name(static_cast<OpClass>(c)))
              << ",\"operand\":" << quoted(o ? "rt" : "rs") << ",\"distance\":" << d + 1
              << ",\"count\":" << f.raw[p][c][o][d] << '}';
          first = false;
        }
      }
  out << "],\"hilo\":[";
  first = true;
  for (size_t p = 0; p < kHiLoProducers.size(); ++p)
    for (size_t c = 0; c < 2; ++c)
      for (size_t d = 0; d <= kDistances; ++d) {
        out << (first ? "" : ",")
            << "{\"producer\":" << quoted(isa::info(kHiLoProducers[p]).mnemonic)
            << ",\"consumer\":" << quoted(c ? "mflo" : "mfhi") << ",\"distance\":";
        // The distance is a number up to kDistances and the string "4+" for the last slot, so a
        // reader of this list must accept both types.
        if (d < kDistances)
          out << d + 1;
        else
          out << "\"4+\"";
        out << ",\"count\":" << f.hilo[p][c][d] << '}';
        first = false;
      }
  out << "],\"delay_slots\":[";
  first = true;
  for (size_t t = 0; t < kTransfers.size(); ++t)
    for (size_t k = 0; k < Functional::kSlotKinds; ++k) {
      out << (first ? "" : ",") << "{\"transfer\":" << quoted(transfer_name(t)) << ",\"slot\":"
          << quoted(k + 1 == Functional::kSlotKinds ? "nop" : name(static_cast<OpClass>(k)))
          << ",\"count\":" << f.delay_slots[t][k] << '}';
      first = false;
    }
  out << "],\"exceptions\":[";
  first = true;
  // Writes each exception in each context, including an interrupt in a delay slot, which the
  // summary does not count as possible.
  for (size_t x = 0; x < kExceptions.size(); ++x)
    for (size_t c = 0; c < kTransfers.size() + 1; ++c) {
      out << (first ? "" : ",") << "{\"exception\":" << quoted(core::name(kExceptions[x]))
          << ",\"delay_slot_of\":";
      if (c == 0)
        out << "null";
      else
        out << quoted(transfer_name(c - 1));
      out << ",\"count\":" << f.exceptions[x][c] << '}';
      first = false;
    }
  out << "]}\n";
}

}  // namespace bp::run
