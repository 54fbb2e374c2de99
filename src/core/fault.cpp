// The fault models: their names and descriptions, the results they compute instead of the
// architectural ones, and the parser of fault names.
#include "core/fault.hpp"

#include <algorithm>
#include <charconv>

namespace bp::core {

namespace {

using isa::as_signed;
using isa::Op;
using isa::sext16;
using isa::zext16;

constexpr uint32_t flag(bool b) { return b ? 1u : 0u; }
constexpr uint32_t arith_right(uint32_t v, uint32_t n) {
  return static_cast<uint32_t>(as_signed(v) >> n);
}

// clang-format off
constexpr std::array<FaultModel, 28> kModels = {{
    {"no-delay-slot", "a taken branch or jump skips its delay-slot instruction"},
    {"load-delay-slot", "the instruction right after a load sees the loaded register's old value"},
    {"slt-unsigned", "slt compares its operands as unsigned words", Op::slt},
    {"sltu-signed", "sltu compares its operands as signed words", Op::sltu},
    {"slti-unsigned", "slti compares as unsigned words (with the immediate sign-extended)",
     Op::slti},
    {"sltiu-signed", "sltiu compares as signed words", Op::sltiu},
    {"sra-logical", "sra shifts zeros in from the left", Op::sra},
    {"srl-arithmetic", "srl shifts copies of the sign bit in from the left", Op::srl},
    {"srav-logical", "srav shifts zeros in from the left", Op::srav},
    {"srlv-arithmetic", "srlv shifts copies of the sign bit in from the left", Op::srlv},
    {"andi-sign-extend", "andi sign-extends its immediate", Op::andi},
    {"ori-sign-extend", "ori sign-extends its immediate", Op::ori},
    {"xori-sign-extend", "xori sign-extends its immediate", Op::xori},
    {"addiu-zero-extend", "addiu zero-extends its immediate", Op::addiu},
    {"nor-as-or", "nor computes or", Op::nor},
    {"lui-low-half", "lui places its immediate in the lower half of the register", Op::lui},
    {"jal-link-plus4", "jal links the address of its delay slot instead of the one after it",
     Op::jal},
    {"jal-no-link", "jal writes no link register", Op::jal},
    {"shift-amount-6-bits", "sllv, srlv and srav use six bits of the amount: 32-63 give 0, or the "
                            "sign fill for srav", Op::sllv},
    {"lb-zero-extend", "lb zero-extends the loaded byte", Op::lb},
    {"lh-zero-extend", "lh zero-extends the loaded half", Op::lh},
    {"sb-wrong-lane", "sb writes the byte lane of the big-endian order (3 - k for address 4n + k)",
     Op::sb},
    {"mult-unsigned", "mult multiplies its operands as unsigned words", Op::mult},
    {"div-unsigned", "div divides its operands as unsigned words", Op::div},
    {"hi-lo-swapped",
     "mult, multu, div and divu put each half of the result in the other register", Op::mfhi},
    {"bltzal-no-link", "bltzal writes no link register", Op::bltzal},
    {"epc-slot",
     "EPC of an exception in a delay slot is the slot's address instead of the branch's",
     Op::mfc0},
    {"rfe-no-pop", "rfe leaves the Status kernel/user and interrupt-enable stack as it is",
     Op::rfe},
}};

// The models that run an instruction as another one of the table does.
struct Alias {
  std::string_view model;
  Op op, as;
};
constexpr Alias kAliases[] = {
    {"lb-zero-extend", Op::lb, Op::lbu},
    {"lh-zero-extend", Op::lh, Op::lhu},
    {"mult-unsigned", Op::mult, Op::multu},
    {"div-unsigned", Op::div, Op::divu},
};

struct Row {
  std::string_view model;
  Op op;
  Deviation result;
};

// The models that compute some instruction's result otherwise, one row per instruction changed.
constexpr Row kDeviations[] = {
    {"slt-unsigned", Op::slt, [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return flag(s < t); }},
    {"sltu-signed", Op::sltu,
     [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return flag(as_signed(s) < as_signed(t)); }},
    {"slti-unsigned", Op::slti,
     [](uint32_t s, uint32_t, uint16_t i, uint8_t) { return flag(s < sext16(i)); }},
    {"sltiu-signed", Op::sltiu,
     [](uint32_t s, uint32_t, uint16_t i, uint8_t) { return flag(as_signed(s) < as_signed(sext16(i))); }},
    {"sra-logical", Op::sra, [](uint32_t, uint32_t t, uint16_t, uint8_t a) { return t >> (a & 31); }},
    {"srl-arithmetic", Op::srl,
     [](uint32_t, uint32_t t, uint16_t, uint8_t a) { return arith_right(t, a & 31); }},
    {"srav-logical", Op::srav, [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return t >> (s & 31); }},
    {"srlv-arithmetic", Op::srlv,
     [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return arith_right(t, s & 31); }},
    {"andi-sign-extend", Op::andi, [](uint32_t s, uint32_t, uint16_t i, uint8_t) { return s & sext16(i); }},
    {"ori-sign-extend", Op::ori, [](uint32_t s, uint32_t, uint16_t i, uint8_t) { return s | sext16(i); }},
    {"xori-sign-extend", Op::xori, [](uint32_t s, uint32_t, uint16_t i, uint8_t) { return s ^ sext16(i); }},
    {"addiu-zero-extend", Op::addiu, [](uint32_t s, uint32_t, uint16_t i, uint8_t) { return s + zext16(i); }},
    {"nor-as-or", Op::nor, [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return s | t; }},
    {"lui-low-half", Op::lui, [](uint32_t, uint32_t, uint16_t i, uint8_t) { return zext16(i); }},
    {"shift-amount-6-bits", Op::sllv,
     [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return (s & 32) ? 0u : t << (s & 31); }},
    {"shift-amount-6-bits", Op::srlv,
     [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return (s & 32) ? 0u : t >> (s & 31); }},
    {"shift-amount-6-bits", Op::srav,
     [](uint32_t s, uint32_t t, uint16_t, uint8_t) { return arith_right(t, (s & 32) ? 31 : s & 31); }},
};
// clang-format on

constexpr std::string_view kStuckPrefix = "stuck:";

Error unknown(std::string_view name) {
  return Error{"unknown fault '" + std::string(name) + "' (bootprobe faults lists them)"};
}

// The n of a whole decimal field, if it is at most `max`.
std::optional<uint32_t> field(std::string_view s, uint32_t max) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || v > max) return std::nullopt;
  return v;
}

}  // namespace

std::span<const FaultModel> fault_models() { return kModels; }

namespace {
// mult, multu, div and divu: HI and LO.
bool two_words(Op op) { return op >= Op::mult && op <= Op::divu; }
}  // namespace

std::vector<isa::Op> stuck_bit_ops() {
  std::vector<isa::Op> ops;
  for (const isa::OpInfo& o : isa::kOps)
    if (isa::writes_register(o.op) || two_words(o.op) || o.op == Op::mthi || o.op == Op::mtlo)
      ops.push_back(o.op);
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

unsigned result_bits(isa::Op op) { return two_words(op) ? 64 : 32; }

Result<bool> FaultSet::take(std::string_view fault, isa::Op op) {
  const auto i = static_cast<size_t>(op);
  if (!changed_by_[i].empty())
    return Error{"faults " + std::string(changed_by_[i]) + " and " + std::string(fault) +
                 " both change " + std::string(isa::info(op).mnemonic)};
  changed_by_[i] = fault;
  return true;
}

Result<bool> FaultSet::add(std::string_view name) {
  for (const std::string& n : names_)
    if (n == name) return Error{"fault '" + n + "' given twice"};

  if (name.starts_with(kStuckPrefix)) {
    // stuck:I:B:V
    std::string_view rest = name.substr(kStuckPrefix.size());
    const size_t c1 = rest.find(':'), c2 = rest.rfind(':');
    if (c1 == std::string_view::npos || c1 == c2) return unknown(name);
    const auto op = isa::op_from_mnemonic(rest.substr(0, c1));
    const std::vector<Op> ops = stuck_bit_ops();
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
    if ((~effects_.keep[i] | effects_.force[i]) & mask)
      return Error{"fault '" + std::string(name) + "': that bit is already stuck"};
    if (*value)
      effects_.force[i] |= mask;
    else
      effects_.keep[i] &= ~mask;
    names_.emplace_back(name);
    return true;
  }

  bool known = false;
  for (const Row& r : kDeviations) {
    if (r.model != name) continue;
    known = true;
    if (auto ok = take(r.model, r.op); !ok) return ok;
    effects_.deviation[static_cast<size_t>(r.op)] = r.result;
  }
  for (const Alias& a : kAliases) {
    if (a.model != name) continue;
    known = true;
    if (auto ok = take(a.model, a.op); !ok) return ok;
    effects_.as[static_cast<size_t>(a.op)] = a.as;
  }
  auto set = [&](bool& f, const bool& conflicting, std::string_view other) -> Result<bool> {
    if (conflicting)
      return Error{"faults " + std::string(other) + " and " + std::string(name) + " contradict"};
    f = known = true;
    return true;
  };
  Result<bool> ok = true;
  FaultEffects& e = effects_;
  if (name == "no-delay-slot") ok = set(e.no_delay_slot, false, {});
  if (name == "load-delay-slot") ok = set(e.load_delay_slot, false, {});
  if (name == "jal-link-plus4") ok = set(e.jal_link_plus4, e.jal_no_link, "jal-no-link");
  if (name == "jal-no-link") ok = set(e.jal_no_link, e.jal_link_plus4, "jal-link-plus4");
  if (name == "bltzal-no-link") ok = set(e.bltzal_no_link, false, {});
  if (name == "hi-lo-swapped") ok = set(e.hi_lo_swapped, false, {});
  if (name == "epc-slot") ok = set(e.epc_slot, false, {});
  if (name == "rfe-no-pop") ok = set(e.rfe_no_pop, false, {});
  if (name == "sb-wrong-lane") ok = set(e.sb_wrong_lane, false, {});
  if (!ok) return ok;
  if (!known) return unknown(name);
  names_.emplace_back(name);
  return true;
}

Result<FaultSet> parse_faults(std::span<const std::string> names) {
  FaultSet set;
  for (const std::string& n : names)
    if (auto ok = set.add(n); !ok) return Error{ok.error()};
  return set;
}

}  // namespace bp::core
