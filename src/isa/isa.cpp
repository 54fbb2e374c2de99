// The instruction table and everything built from it: encoder, strict decoder, disassembler.
#include "isa/isa.hpp"

#include <algorithm>

namespace bp::isa {

namespace {
// The index is the register number, so the order is fixed. Entry 30 is "s8" although the Reg
// enumerator is fp; reg_from_name accepts either name.
constexpr std::array<std::string_view, 32> kRegNames = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
};
}  // namespace

namespace {

constexpr uint32_t kRsField = 31u << 21, kRtField = 31u << 16, kRdField = 31u << 11,
                   kSaField = 31u << 6;

// Builds a skeleton word holding just the opcode and the selecting field and passes it through
// decode_key, so a row and the words it describes get their key from one rule. For example, addu
// has function 0x21 and gets 64 + 33 = 97, and bltzal has rt 0x10 and gets 128 + 16 = 144.
constexpr unsigned key_of(const OpInfo& o) {
  switch (o.form) {
    case Form::shift:
    case Form::shiftv:
    case Form::rs:
    case Form::r3:
    case Form::jalr:
    case Form::muldiv:
    case Form::rd:
    case Form::code: return decode_key(uint32_t{kSpecial} << 26 | o.funct);
    case Form::regimm: return decode_key(uint32_t{kRegimm} << 26 | uint32_t{o.funct} << 16);
    case Form::cop0: return decode_key(uint32_t{kCop0} << 26 | uint32_t{o.funct} << 21);
    // The key of a COP0 word comes from its rs field, but the funct of rfe belongs in bits 5..0.
    // The CO value stands in for rs here, and fixed_of checks the funct.
    case Form::cop0op: return decode_key(uint32_t{kCop0} << 26 | uint32_t{kCop0Co} << 21);
    default: return o.opcode;
  }
}

// Covers the bits that neither the key nor an operand accounts for. A form that gains an operand
// must drop that field from its mask, or decode rejects words that use it.
constexpr FixedBits fixed_of(const OpInfo& o) {
  switch (o.form) {
    case Form::shift:
    case Form::lui: return {kRsField, 0};
    case Form::shiftv:
    case Form::r3: return {kSaField, 0};
    case Form::rs: return {kRtField | kRdField | kSaField, 0};
    case Form::jalr: return {kRtField | kSaField, 0};
    case Form::muldiv: return {kRdField | kSaField, 0};
    case Form::rd: return {kRsField | kRtField | kSaField, 0};
    case Form::branchz: return {kRtField, 0};
    case Form::cop0: return {0x7FF, 0};
    // The mask takes in everything below the CO bit, so 0x42000010 is the one word accepted as
    // rfe.
    case Form::cop0op: return {0x01FFFFFF, o.funct};
    // An empty mask accepts any word: in the remaining forms every bit belongs to the key or to an
    // operand.
    default: return {};
  }
}

// The op of every key and the bits its words must have, derived from kOps when the program is
// compiled.
struct KeyEntry {
  Op op = Op::invalid;
  FixedBits fixed;
};
// Keys without a row keep Op::invalid, which is how decode recognises unassigned opcodes and
// functions. Each row needs a key of its own, because a later row would replace an earlier one
// without notice.
constexpr std::array<KeyEntry, kDecodeKeys> make_table() {
  std::array<KeyEntry, kDecodeKeys> t{};
  for (const OpInfo& o : kOps) t[key_of(o)] = {o.op, fixed_of(o)};
  return t;
}
constexpr std::array<KeyEntry, kDecodeKeys> kByKey = make_table();

}  // namespace

unsigned decode_key(const OpInfo& o) { return key_of(o); }
FixedBits fixed_bits(const OpInfo& o) { return fixed_of(o); }

// The mask keeps the index inside the table, so 33 gives "at" rather than reading past the end.
std::string_view reg_name(unsigned r) { return kRegNames[r & 31u]; }

// Strips at most one dollar sign and matches case exactly. Numeric names such as "$8" are not in
// the table and give nullopt.
std::optional<Reg> reg_from_name(std::string_view name) {
  if (!name.empty() && name.front() == '$') name.remove_prefix(1);
  if (name == "fp") return Reg::fp;
  for (unsigned i = 0; i < 32; ++i)
    if (kRegNames[i] == name) return static_cast<Reg>(i);
  return std::nullopt;
}

// Compares the assembler spelling, not the enumerator, so "and" finds Op::and_.
std::optional<Op> op_from_mnemonic(std::string_view m) {
  for (const OpInfo& o : kOps)
    if (o.mnemonic == m) return o.op;
  return std::nullopt;
}

// Covers general registers only, so mfhi and mflo read none here. Register 0 is treated like the
// others: the word 0, an sll with rt 0, counts as reading $zero.
bool reads_register(const Decoded& d, unsigned r) {
  if (d.op == Op::invalid) return false;
  switch (info(d.op).form) {
    case Form::shift: return d.rt == r;
    case Form::rs:
    case Form::jalr:
    case Form::branchz:
    case Form::regimm:
    case Form::arith:
    case Form::logic: return d.rs == r;
    // Stores read the register they store, lwl and lwr the one they merge into.
    case Form::mem: return d.rs == r || ((is_store(d.op) || is_partial_word(d.op)) && d.rt == r);
    case Form::shiftv:
    case Form::r3:
    case Form::muldiv:
    case Form::branch: return d.rs == r || d.rt == r;
    // mtc0 takes its value from rt, whereas mfc0 writes rt and so reads no general register.
    case Form::cop0: return d.op == Op::mtc0 && d.rt == r;
    case Form::jump:
    case Form::lui:
    case Form::rd:
    case Form::code:
    case Form::cop0op: return false;
  }
  return false;
}

// Looks up the key, checks the fixed bits, then copies the fields the form uses. For example,
// 0x01095021 has opcode 0 and function 0x21, so key 97, and its sa field is zero: addu with rs 8,
// rt 9, rd 10. With sa set to 1 the word is 0x01095061 and comes back invalid.
Decoded decode(uint32_t w) {
  Decoded d;
  const uint8_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, sa = (w >> 6) & 31;
  // SPECIAL and the plain opcodes without a branch on the opcode; REGIMM and COP0 are rare.
  const uint32_t opcode = w >> 26;
  // Must give the same index as decode_key for every word, so the 64 here has to follow the
  // SPECIAL entry of kKeyRules. The largest index is 160 + 31 = 191, the last one in the table.
  const KeyEntry& e = kByKey[opcode == 1 || opcode == 16 ? decode_key(w)
                             : opcode                    ? opcode
                                                         : 64 + (w & 63)];
  // Nothing has been stored in d yet, so an invalid word comes back with all its fields zero.
  if (e.op == Op::invalid || (w & e.fixed.mask) != e.fixed.value) return d;
  const Op op = e.op;
  const OpInfo& o = kOps[static_cast<size_t>(op)];
  switch (o.form) {
    case Form::shift: d.rt = rt, d.rd = rd, d.sa = sa; break;
    case Form::shiftv:
    case Form::r3: d.rs = rs, d.rt = rt, d.rd = rd; break;
    case Form::rs:
    case Form::muldiv:
    // Copying all three fields is harmless for these forms: the ones they do not use were just
    // checked to be zero.
    case Form::jalr: d.rs = rs, d.rt = rt, d.rd = rd; break;
    case Form::rd: d.rd = rd; break;
    // This is the raw field, not an address; jump_target combines it with the pc.
    case Form::jump: d.target = w & 0x03FFFFFFu; break;
    case Form::code: d.target = (w >> 6) & 0xFFFFFu; break;
    case Form::lui: d.rt = rt, d.imm = w & 0xFFFF; break;
    case Form::branchz:
    case Form::regimm: d.rs = rs, d.imm = w & 0xFFFF; break;
    case Form::branch:
    case Form::arith:
    case Form::logic:
    case Form::mem: d.rs = rs, d.rt = rt, d.imm = w & 0xFFFF; break;
    case Form::cop0: d.rt = rt, d.rd = rd; break;
    case Form::cop0op: break;
  }
  d.op = op;
  return d;
}

// The op must not be Op::invalid, since info would then index one past the end of kOps. Register
// numbers and sa are cut to five bits, so a shift of 32 becomes 0. Fields the form does not use
// are written as zero, which decode requires where it checks them.
uint32_t encode(Op op, unsigned rd, unsigned rs, unsigned rt, unsigned sa, uint16_t imm,
                uint32_t target) {
  const OpInfo& o = info(op);
  switch (o.form) {
    case Form::shift: return enc_special(o.funct, 0, rt, rd, sa);
    case Form::shiftv:
    case Form::r3: return enc_special(o.funct, rs, rt, rd, 0);
    case Form::rs: return enc_special(o.funct, rs, 0, 0, 0);
    case Form::jalr: return enc_special(o.funct, rs, 0, rd, 0);
    case Form::muldiv: return enc_special(o.funct, rs, rt, 0, 0);
    case Form::rd: return enc_special(o.funct, 0, 0, rd, 0);
    // The SPECIAL opcode is 0, so it needs no term of its own.
    case Form::code: return (target & 0xFFFFFu) << 6 | o.funct;
    case Form::jump: return uint32_t{o.opcode} << 26 | (target & 0x03FFFFFFu);
    case Form::lui: return enc_imm(o.opcode, 0, rt, imm);
    case Form::branchz: return enc_imm(o.opcode, rs, 0, imm);
    // The funct of a REGIMM row goes into the rt field, where it selects the instruction.
    case Form::regimm: return enc_imm(o.opcode, rs, o.funct, imm);
    // The funct goes into rs, and the coprocessor register into bits 15..11, the top of the
    // immediate: register 12 gives 0x6000.
    case Form::cop0: return enc_imm(o.opcode, o.funct, rt, static_cast<uint16_t>((rd & 31u) << 11));
    case Form::cop0op: return kRfe;
    default: return enc_imm(o.opcode, rs, rt, imm);
  }
}

// These helpers put their operands into the order encode expects. They do not check that the op
// has the matching form; encode follows the op's own row.
uint32_t r3(Op op, Reg rd, Reg rs, Reg rt) { return encode(op, rd, rs, rt, 0, 0); }
uint32_t shift(Op op, Reg rd, Reg rt, unsigned sa) { return encode(op, rd, 0, rt, sa, 0); }
// Takes rt before rs, as the assembler writes a variable shift: the value first, then the count.
uint32_t shiftv(Op op, Reg rd, Reg rt, Reg rs) { return encode(op, rd, rs, rt, 0, 0); }
uint32_t imm(Op op, Reg rt, Reg rs, uint16_t value) { return encode(op, 0, rs, rt, 0, value); }
uint32_t lui(Reg rt, uint16_t value) { return encode(Op::lui, 0, 0, rt, 0, value); }
uint32_t mem(Op op, Reg rt, Reg base, int16_t offset) {
  return encode(op, 0, base, rt, 0, static_cast<uint16_t>(offset));
}
uint32_t branch(Op op, Reg rs, Reg rt, int16_t offset) {
  return encode(op, 0, rs, rt, 0, static_cast<uint16_t>(offset));
}
// The top four address bits are lost, so the target must share them with the delay slot. For
// 0xBFC00180 the field is 0x03F00060, and jump_target at pc 0xBFC00000 restores the full address.
uint32_t jump(Op op, uint32_t target_address) {
  return encode(op, 0, 0, 0, 0, 0, (target_address >> 2) & 0x03FFFFFFu);
}
uint32_t jr(Reg rs) { return encode(Op::jr, 0, rs, 0, 0, 0); }
uint32_t jalr(Reg rd, Reg rs) { return encode(Op::jalr, rd, rs, 0, 0, 0); }
uint32_t muldiv(Op op, Reg rs, Reg rt) { return encode(op, 0, rs, rt, 0, 0); }
uint32_t move_from(Op op, Reg rd) { return encode(op, rd, 0, 0, 0, 0); }
uint32_t move_to(Op op, Reg rs) { return encode(op, 0, rs, 0, 0, 0); }
uint32_t branch_zero(Op op, Reg rs, int16_t offset) {
  return encode(op, 0, rs, 0, 0, static_cast<uint16_t>(offset));
}
uint32_t trap_code(Op op, uint32_t code) { return encode(op, 0, 0, 0, 0, 0, code); }
uint32_t cop0(Op op, Reg rt, unsigned cp0_reg) { return encode(op, cp0_reg, 0, rt, 0, 0); }

// The offset counts words from the delay slot. With pc 0xBFC00010 and target 0xBFC00000, delta is
// -20 and the result -5. The 64-bit arithmetic keeps distant addresses from wrapping into range,
// so a branch across the end of the address space gives nullopt, as does a misaligned distance.
std::optional<int16_t> branch_offset(uint32_t pc, uint32_t target) {
  const int64_t delta = (static_cast<int64_t>(target) - (static_cast<int64_t>(pc) + 4));
  if (delta % 4 != 0) return std::nullopt;
  const int64_t words = delta / 4;
  if (words < INT16_MIN || words > INT16_MAX) return std::nullopt;
  return static_cast<int16_t>(words);
}

// Formatting by hand: the listing, the sources and the memory files write every word of the
// image, and printf-style formatting would dominate a build.
namespace {

// Hex digits of `v` without leading zeros: at least one.
int hex_digits(uint32_t v) {
  // Starting at 1 gives zero its one digit. The loop tests digits < 8 before it shifts, because a
  // shift by 32 would be undefined.
  int digits = 1;
  while (digits < 8 && v >> (4 * digits)) ++digits;
  return digits;
}

}  // namespace

void append_hex(std::string& out, uint32_t v, int min_digits) {
  char buf[8];
  // The lower bound is the number of digits v needs, so a small min_digits never cuts the value;
  // the upper bound is the size of buf. For example, 0x1A with a minimum of 4 gives "001a", and
  // with 1 gives "1a".
  out.append(buf, put_hex(buf, v, std::clamp(min_digits, hex_digits(v), 8)));
}

namespace {

char* put_dec(char* p, int v) {
  if (v < 0) *p++ = '-';
  // Negating in unsigned arithmetic also works for the most negative int, whose positive
  // counterpart does not fit in an int.
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char buf[10];
  int n = 10;
  do {
    buf[--n] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  // The digits were produced from the last to the first at the end of buf, so they are copied
  // forward from n. No terminator is written.
  for (; n < 10; ++n) *p++ = buf[n];
  return p;
}

// `v` in hex without leading zeros (at least one digit).
char* put_hex_min(char* p, uint32_t v) { return put_hex(p, v, hex_digits(v)); }

// The R3000's coprocessor 0 registers by the names object dumpers give them; the others by number.
constexpr std::array<std::string_view, 16> kCp0Names = {
    "c0_index",    "c0_random", "c0_entrylo", "", "c0_context", "",         "",       "",
    "c0_badvaddr", "",          "c0_entryhi", "", "c0_sr",      "c0_cause", "c0_epc", "c0_prid",
};

}  // namespace

// The word must be the one d was decoded from: it supplies the .word text and the nop test, and d
// supplies the rest. No terminator is written; the returned pointer marks the end.
char* put_disassembly(char* p, const Decoded& d, uint32_t word, uint32_t pc, Syntax syntax,
                      std::string_view target_name) {
  if (d.op == Op::invalid) {
    p = put_text(p, ".word");
    *p++ = syntax.separator;
    *p++ = '0', *p++ = 'x';
    return put_hex(p, word);
  }
  if (word == 0 && syntax.nop_alias) return put_text(p, "nop");
  // The lambdas capture p by reference and advance it. The cases below chain them with the comma
  // operator, whose left-to-right order is what puts the operands in sequence.
  auto r = [&](unsigned n) {
    if (syntax.dollar) *p++ = '$';
    p = put_text(p, reg_name(n));
  };
  auto comma = [&] { *p++ = ','; };
  auto hex = [&](uint32_t v) {
    *p++ = '0', *p++ = 'x';
    p = put_hex_min(p, v);
  };
  auto target = [&](uint32_t addr) {
    p = target_name.empty() ? put_hex_min(p, addr) : put_text(p, target_name);
  };
  const OpInfo& o = info(d.op);
  p = put_text(p, o.mnemonic);
  // syscall and break without a code, and rfe, have no operands.
  if (o.form == Form::cop0op || (o.form == Form::code && d.target == 0)) return p;
  *p++ = syntax.separator;
  // Arithmetic immediates and memory offsets print as signed decimal, so 0xFFFF shows as -1, for
  // sltiu too. The logic forms and lui print the raw field in hex.
  const int simm = static_cast<int16_t>(d.imm);
  switch (o.form) {
    case Form::shift: r(d.rd), comma(), r(d.rt), comma(), hex(d.sa); break;
    case Form::shiftv: r(d.rd), comma(), r(d.rt), comma(), r(d.rs); break;
    case Form::rs: r(d.rs); break;
    case Form::r3: r(d.rd), comma(), r(d.rs), comma(), r(d.rt); break;
    // The link register is written only when it is not $ra, as the assembler reads it.
    case Form::jalr:
      if (d.rd != Reg::ra) r(d.rd), comma();
      r(d.rs);
      break;
    // The divide's first operand is the $zero of the assembler's three-operand machine form.
    case Form::muldiv:
      if (d.op == Op::div || d.op == Op::divu) r(0), comma();
      r(d.rs), comma(), r(d.rt);
      break;
    case Form::rd: r(d.rd); break;
    // break shows its code as the two ten-bit halves that debuggers give meaning to.
    case Form::code:
      if (d.op == Op::break_) {
        hex(d.target >> 10);
        // The second half is left out when it is zero: code 0x1C00 prints as 0x7, and code 1 as
        // 0x0,0x1.
        if (d.target & 0x3FF) comma(), hex(d.target & 0x3FF);
      } else {
        hex(d.target);
      }
      break;
    case Form::jump: target(jump_target(pc, d.target)); break;
    case Form::branch: r(d.rs), comma(), r(d.rt), comma(), target(branch_target(pc, d.imm)); break;
    case Form::branchz:
    case Form::regimm: r(d.rs), comma(), target(branch_target(pc, d.imm)); break;
    case Form::cop0:
      r(d.rt), comma();
      // The field can hold up to 31 but the table has 16 entries, some of them empty, so both
      // cases fall back to the number.
      if (syntax.cp0_names && d.rd < kCp0Names.size() && !kCp0Names[d.rd].empty()) {
        p = put_text(p, kCp0Names[d.rd]);
      } else {
        *p++ = '$';
        p = put_dec(p, d.rd);
      }
      break;
    case Form::cop0op: break;
    case Form::arith: r(d.rt), comma(), r(d.rs), comma(), p = put_dec(p, simm); break;
    case Form::logic: r(d.rt), comma(), r(d.rs), comma(), hex(d.imm); break;
    case Form::lui: r(d.rt), comma(), hex(d.imm); break;
    case Form::mem:
      r(d.rt), comma(), p = put_dec(p, simm);
      *p++ = '(';
      r(d.rs);
      *p++ = ')';
      break;
  }
  return p;
}

// Appends to out without a temporary string: it grows out by the largest possible text, writes in
// place and trims to the real end. target_name must not point into out, since the resize may move
// its storage.
void append_disassembly(std::string& out, const Decoded& d, uint32_t word, uint32_t pc,
                        Syntax syntax, std::string_view target_name) {
  const std::size_t at = out.size();
  out.resize(at + kDisassemblyMax + target_name.size());
  // data() has to be read after the resize, which may have reallocated the buffer.
  char* end = put_disassembly(out.data() + at, d, word, pc, syntax, target_name);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void append_disassembly(std::string& out, uint32_t word, uint32_t pc, Syntax syntax,
                        std::string_view target_name) {
  append_disassembly(out, decode(word), word, pc, syntax, target_name);
}

std::string disassemble(uint32_t word, uint32_t pc, Syntax syntax, std::string_view target_name) {
  std::string out;
  append_disassembly(out, word, pc, syntax, target_name);
  return out;
}

}  // namespace bp::isa
