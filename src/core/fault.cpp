// The fault models: their names and descriptions, the results they compute instead of the
// architectural ones, and the parser of fault names.
#include "core/fault.hpp"

#include <algorithm>
#include <charconv>

#include "object/nearest.hpp"

namespace bp::core {

namespace {

using isa::as_signed;
using isa::Op;
using isa::sext16;
using isa::zext16;

constexpr uint32_t flag(bool b) { return b ? 1u : 0u; }
// The amount must be below 32. Copies of the sign bit fill the left: 0x80000000 shifted by 4 gives
// 0xf8000000.
constexpr uint32_t arith_right(uint32_t v, uint32_t n) {
  return static_cast<uint32_t>(as_signed(v) >> n);
}

using E = FaultEffects;
using S = uint32_t;  // an operand
using I = uint16_t;  // an immediate
using A = uint8_t;   // a shift amount

// Each model in one row: name, description, the instruction it concerns, then what it changes:
// instructions computed otherwise (their result, or the instruction they run as) or a behaviour
// of the step loop, with the model that behaviour contradicts.
// clang-format off
constexpr FaultModel kModels[] = {
    {"no-delay-slot", "a taken branch or jump skips its delay-slot instruction",
     Op::invalid, {}, &E::no_delay_slot},
    {"load-delay-slot", "the instruction right after a load sees the loaded register's old value",
     Op::invalid, {}, &E::load_delay_slot},
    {"slt-unsigned", "slt compares its operands as unsigned words", Op::slt,
     {{{Op::slt, [](S s, S t, I, A) { return flag(s < t); }}}}},
    {"sltu-signed", "sltu compares its operands as signed words", Op::sltu,
     {{{Op::sltu, [](S s, S t, I, A) { return flag(as_signed(s) < as_signed(t)); }}}}},
    {"slti-unsigned", "slti compares as unsigned words (with the immediate sign-extended)",
     Op::slti, {{{Op::slti, [](S s, S, I i, A) { return flag(s < sext16(i)); }}}}},
    {"sltiu-signed", "sltiu compares as signed words", Op::sltiu,
     {{{Op::sltiu, [](S s, S, I i, A) { return flag(as_signed(s) < as_signed(sext16(i))); }}}}},
    {"sra-logical", "sra shifts zeros in from the left", Op::sra,
     {{{Op::sra, [](S, S t, I, A a) { return t >> (a & 31); }}}}},
    {"srl-arithmetic", "srl shifts copies of the sign bit in from the left", Op::srl,
     {{{Op::srl, [](S, S t, I, A a) { return arith_right(t, a & 31); }}}}},
    {"srav-logical", "srav shifts zeros in from the left", Op::srav,
     {{{Op::srav, [](S s, S t, I, A) { return t >> (s & 31); }}}}},
    {"srlv-arithmetic", "srlv shifts copies of the sign bit in from the left", Op::srlv,
     {{{Op::srlv, [](S s, S t, I, A) { return arith_right(t, s & 31); }}}}},
    {"andi-sign-extend", "andi sign-extends its immediate", Op::andi,
     {{{Op::andi, [](S s, S, I i, A) { return s & sext16(i); }}}}},
    {"ori-sign-extend", "ori sign-extends its immediate", Op::ori,
     {{{Op::ori, [](S s, S, I i, A) { return s | sext16(i); }}}}},
    {"xori-sign-extend", "xori sign-extends its immediate", Op::xori,
     {{{Op::xori, [](S s, S, I i, A) { return s ^ sext16(i); }}}}},
    {"addiu-zero-extend", "addiu zero-extends its immediate", Op::addiu,
     {{{Op::addiu, [](S s, S, I i, A) { return s + zext16(i); }}}}},
    {"nor-as-or", "nor computes or", Op::nor,
     {{{Op::nor, [](S s, S t, I, A) { return s | t; }}}}},
    {"lui-low-half", "lui places its immediate in the lower half of the register", Op::lui,
     {{{Op::lui, [](S, S, I i, A) { return zext16(i); }}}}},
    {"jal-link-plus4", "jal links the address of its delay slot instead of the one after it",
     Op::jal, {}, &E::jal_link_plus4, "jal-no-link"},
    {"jal-no-link", "jal writes no link register", Op::jal, {}, &E::jal_no_link, "jal-link-plus4"},
    {"shift-amount-6-bits", "sllv, srlv and srav use six bits of the amount: 32-63 give 0, or the "
                            "sign fill for srav", Op::sllv,
     {{{Op::sllv, [](S s, S t, I, A) { return (s & 32) ? 0u : t << (s & 31); }},
       {Op::srlv, [](S s, S t, I, A) { return (s & 32) ? 0u : t >> (s & 31); }},
       {Op::srav, [](S s, S t, I, A) { return arith_right(t, (s & 32) ? 31 : s & 31); }}}}},
    {"lb-zero-extend", "lb zero-extends the loaded byte", Op::lb, {{{Op::lb, nullptr, Op::lbu}}}},
    {"lh-zero-extend", "lh zero-extends the loaded half", Op::lh, {{{Op::lh, nullptr, Op::lhu}}}},
    {"sb-wrong-lane", "sb writes the byte lane of the big-endian order (3 - k for address 4n + k)",
     Op::sb, {}, &E::sb_wrong_lane},
    {"mult-unsigned", "mult multiplies its operands as unsigned words", Op::mult,
     {{{Op::mult, nullptr, Op::multu}}}},
    {"div-unsigned", "div divides its operands as unsigned words", Op::div,
     {{{Op::div, nullptr, Op::divu}}}},
    {"hi-lo-swapped",
     "mult, multu, div and divu put each half of the result in the other register", Op::mfhi,
     {}, &E::hi_lo_swapped},
    {"bltzal-no-link", "bltzal writes no link register", Op::bltzal, {}, &E::bltzal_no_link},
    {"epc-slot",
     "EPC of an exception in a delay slot is the slot's address instead of the branch's",
     Op::mfc0, {}, &E::epc_slot},
    {"rfe-no-pop", "rfe leaves the Status kernel/user and interrupt-enable stack as it is",
     Op::rfe, {}, &E::rfe_no_pop},
};
// clang-format on

constexpr std::string_view kStuckPrefix = "stuck:";

// This also answers a stuck fault with too few colons. The suggestion appears only when nearest()
// finds one among the model names; the stuck form is not in that list.
Error unknown(std::string_view name) {
  std::vector<std::string_view> names;
  for (const FaultModel& m : fault_models()) names.push_back(m.name);
  std::string why = "unknown fault '" + std::string(name) + "'";
  if (const auto near = object::nearest(name, names))
    why += "; did you mean '" + std::string(*near) + "'?";
  return Error{why + " (bootprobe faults lists them)"};
}

// The n of a whole decimal field, if it is at most `max`.
std::optional<uint32_t> field(std::string_view s, uint32_t max) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // For an unsigned type from_chars takes no sign or leading space, and it reports a number too
  // large for 32 bits. The end test refuses trailing text such as 5x. Leading zeros pass, so 05
  // reads as 5.
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || v > max) return std::nullopt;
  return v;
}

}  // namespace

std::span<const FaultModel> fault_models() { return kModels; }

// The choice follows from what the instruction table says each one writes, so an instruction added
// there joins this list, and the error text built from it, without a change here.
std::vector<isa::Op> stuck_bit_ops() {
  std::vector<isa::Op> ops;
  for (const isa::OpInfo& o : isa::kOps)
    if (isa::writes(o.op) != isa::Writes::none) ops.push_back(o.op);
  return ops;
}

std::string stuck_bit_mnemonics() {
  std::string list;
  for (const isa::Op op : stuck_bit_ops()) {
    if (!list.empty()) list += ' ';
    list += isa::info(op).mnemonic;
  }
  return list;
}

// An instruction that writes HI and LO has one 64-bit result, so its stuck bits are numbered 0-63.
unsigned result_bits(isa::Op op) { return isa::writes(op) == isa::Writes::hi_lo ? 64 : 32; }

// Reserves an instruction for one model, since two replacement results for it could not both
// apply. The first model keeps it and a second gets an error naming both. The callers pass the
// name held in kModels, which outlives the string given to add().
Result<bool> FaultSet::take(std::string_view fault, isa::Op op) {
  const auto i = static_cast<size_t>(op);
  if (!changed_by_[i].empty())
    return Error{"faults " + std::string(changed_by_[i]) + " and " + std::string(fault) +
                 " both change " + std::string(isa::info(op).mnemonic)};
  changed_by_[i] = fault;
  return true;
}

// The stuck form edits the bit masks of one instruction's result; any other name must be a row of
// kModels. The stuck form does not reserve its instruction through take(), so it can be combined
// with a model that changes the same one.
Result<bool> FaultSet::add(std::string_view name) {
  // This compares spelling only; the mask test below catches a stuck bit written another way, such
  // as 05 after 5.
  for (const std::string& n : names_)
    if (n == name) return Error{"fault '" + n + "' given twice"};

  if (name.starts_with(kStuckPrefix)) {
    // stuck:I:B:V
    std::string_view rest = name.substr(kStuckPrefix.size());
    // For I:3:1 the first colon is at 1 and the last at 3, which leaves 3 for B and 1 for V.
    // Further colons end up in B, where field() refuses them; a single one makes both positions
    // equal.
    const size_t c1 = rest.find(':'), c2 = rest.rfind(':');
    if (c1 == std::string_view::npos || c1 == c2) return unknown(name);
    const auto op = isa::op_from_mnemonic(rest.substr(0, c1));
    const std::vector<Op> ops = stuck_bit_ops();
    // An unknown mnemonic and a known instruction without a register result get the same message.
    if (!op || std::find(ops.begin(), ops.end(), *op) == ops.end())
      return Error{"fault '" + std::string(name) +
                   "': I must be an instruction that writes a register, one of " +
                   stuck_bit_mnemonics()};
    const unsigned bits = result_bits(*op);
    const auto bit = field(rest.substr(c1 + 1, c2 - c1 - 1), bits - 1);
    const auto value = field(rest.substr(c2 + 1), 1);
    if (!bit)
      return Error{"fault '" + std::string(name) + "': B must be a bit number 0-" +
                   std::to_string(bits - 1)};
    if (!value) return Error{"fault '" + std::string(name) + "': V must be 0 or 1"};
    const auto i = static_cast<size_t>(*op);
    const uint64_t mask = uint64_t{1} << *bit;
    // A bit stuck at 0 is clear in keep, and one stuck at 1 is set in force. A second setting is
    // refused whether its value is the same or the opposite, so no bit is held at both values.
    if ((~effects_.keep[i] | effects_.force[i]) & mask)
      return Error{"fault '" + std::string(name) + "': that bit is already stuck"};
    // With B 4, a V of 1 sets 0x10 in force and a V of 0 clears 0x10 in keep.
    if (*value)
      effects_.force[i] |= mask;
    else
      effects_.keep[i] &= ~mask;
    names_.emplace_back(name);
    return true;
  }

  const auto model = std::find_if(std::begin(kModels), std::end(kModels),
                                  [&](const FaultModel& m) { return m.name == name; });
  if (model == std::end(kModels)) return unknown(name);
  // The two jal models name each other, so the test works in either order of adding. They list no
  // changed instruction, so take() would not see the clash.
  if (!model->contradicts.empty() &&
      std::find(names_.begin(), names_.end(), model->contradicts) != names_.end())
    return Error{"faults " + std::string(model->contradicts) + " and " + std::string(name) +
                 " contradict"};
  // Every instruction is checked before any is changed, so that a refused model leaves the set
  // as it was.
  for (const Change& c : model->changes)
    if (c.op != Op::invalid && !changed_by_[static_cast<size_t>(c.op)].empty())
      return take(model->name, c.op);
  // take() cannot fail here: the loop above found each instruction free, and no row lists one
  // twice. For example, shift-amount-6-bits after srav-logical is refused above at srav, with sllv
  // and srlv still untouched.
  for (const Change& c : model->changes) {
    if (c.op == Op::invalid) continue;
    (void)take(model->name, c.op);
    const auto i = static_cast<size_t>(c.op);
    // A change carries either a function that computes the result or another instruction to run
    // as: lb-zero-extend has no function and makes lb run as lbu.
    if (c.result) effects_.deviation[i] = c.result;
    if (c.as != Op::invalid) effects_.as[i] = c.as;
  }
  // This is a pointer to a flag of the effects, null in the rows that only change results.
  if (model->behaviour) effects_.*(model->behaviour) = true;
  names_.emplace_back(name);
  return true;
}

// The first refused name ends the parse, and its error is returned instead of a partial set. No
// names give the empty set. Of two clashing faults, the later one is reported as refused.
Result<FaultSet> parse_faults(std::span<const std::string> names) {
  FaultSet set;
  for (const std::string& n : names)
    if (auto ok = set.add(n); !ok) return Error{ok.error()};
  return set;
}

}  // namespace bp::core
