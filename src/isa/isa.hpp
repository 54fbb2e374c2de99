// The MIPS-I user instructions and the coprocessor 0 instructions of an R3000: one table row per
// instruction, from which the encoder, the decoder, the disassembler and the reference core's
// dispatch are all derived.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace bp::isa {

// o32 register numbers.
enum Reg : uint8_t {
  zero,
  at,
  v0,
  v1,
  a0,
  a1,
  a2,
  a3,
  t0,
  t1,
  t2,
  t3,
  t4,
  t5,
  t6,
  t7,
  s0,
  s1,
  s2,
  s3,
  s4,
  s5,
  s6,
  s7,
  t8,
  t9,
  k0,
  k1,
  gp,
  sp,
  fp,
  ra,
};

std::string_view reg_name(unsigned r);                    // "t0", without the dollar sign
std::optional<Reg> reg_from_name(std::string_view name);  // "t0" or "$t0"

// How the fields of a word are used, which also fixes how it disassembles.
enum class Form : uint8_t {
  shift,    // rd, rt, sa              (SPECIAL)
  shiftv,   // rd, rt, rs              (SPECIAL)
  rs,       // rs                      (SPECIAL: jr, mthi, mtlo)
  r3,       // rd, rs, rt              (SPECIAL)
  jump,     // 26-bit target
  branch,   // rs, rt, 16-bit offset
  arith,    // rt, rs, sign-extended immediate
  logic,    // rt, rs, zero-extended immediate
  lui,      // rt, immediate
  mem,      // rt, offset(rs)
  jalr,     // rd, rs                  (SPECIAL)
  muldiv,   // rs, rt: HI and LO       (SPECIAL)
  rd,       // rd                      (SPECIAL: mfhi, mflo)
  code,     // 20-bit code field       (SPECIAL: syscall, break)
  branchz,  // rs, 16-bit offset; rt zero (blez, bgtz)
  regimm,   // rs, 16-bit offset; rt selects (REGIMM: bltz, bgez, bltzal, bgezal)
  cop0,     // rt, coprocessor 0 register rd; rs selects (COP0: mfc0, mtc0)
  cop0op,   // no operands             (COP0 with the CO bit: rfe)
};

// What an instruction writes: a general register (which field names it, or $ra), HI, LO or both.
enum class Writes : uint8_t { none, rd, rt, ra, hi, lo, hi_lo };

// The properties of an instruction, as bits of its row.
namespace prop {
inline constexpr uint16_t load = 1 << 0;      // reads memory into its rt
inline constexpr uint16_t store = 1 << 1;     // writes its rt to memory
inline constexpr uint16_t sign = 1 << 2;      // a narrow load that sign-extends
inline constexpr uint16_t partial = 1 << 3;   // lwl, lwr, swl, swr: the part of an unaligned word
inline constexpr uint16_t branch = 1 << 4;    // conditional, a 16-bit offset from its delay slot
inline constexpr uint16_t jump = 1 << 5;      // unconditional: j, jal, jr, jalr
inline constexpr uint16_t link = 1 << 6;      // writes the return address
inline constexpr uint16_t overflow = 1 << 7;  // traps on signed overflow
inline constexpr uint16_t reads_hi = 1 << 8;  // mfhi
inline constexpr uint16_t reads_lo = 1 << 9;  // mflo
inline constexpr uint16_t cop0 = 1 << 10;     // a coprocessor 0 instruction
inline constexpr uint16_t trap = 1 << 11;     // always traps: syscall, break
}  // namespace prop

// The major opcodes that select further by a field of the word.
inline constexpr uint8_t kSpecial = 0, kRegimm = 1, kCop0 = 0x10;
// The rs field of the coprocessor 0 moves, and the CO bit's value of it for rfe.
inline constexpr uint8_t kCop0Mf = 0, kCop0Mt = 4, kCop0Co = 16;

// The instruction table, one row per instruction, the 31 of the default image first: name,
// mnemonic, form, opcode (bits 31..26), selecting field (bits 5..0 for SPECIAL and COP0 with CO,
// rt for REGIMM, rs for the coprocessor 0 moves), what it writes, the width of its memory access
// in bytes and its properties. The Op enum, kOps and the core's dispatch table are generated from
// it, so they are in one order by construction.
#define BP_ISA_OPS(X)                                                          \
  X(sll, "sll", shift, kSpecial, 0x00, rd, 0, 0)                               \
  X(srl, "srl", shift, kSpecial, 0x02, rd, 0, 0)                               \
  X(sra, "sra", shift, kSpecial, 0x03, rd, 0, 0)                               \
  X(sllv, "sllv", shiftv, kSpecial, 0x04, rd, 0, 0)                            \
  X(srlv, "srlv", shiftv, kSpecial, 0x06, rd, 0, 0)                            \
  X(srav, "srav", shiftv, kSpecial, 0x07, rd, 0, 0)                            \
  X(jr, "jr", rs, kSpecial, 0x08, none, 0, prop::jump)                         \
  X(add, "add", r3, kSpecial, 0x20, rd, 0, prop::overflow)                     \
  X(addu, "addu", r3, kSpecial, 0x21, rd, 0, 0)                                \
  X(sub, "sub", r3, kSpecial, 0x22, rd, 0, prop::overflow)                     \
  X(subu, "subu", r3, kSpecial, 0x23, rd, 0, 0)                                \
  X(and_, "and", r3, kSpecial, 0x24, rd, 0, 0)                                 \
  X(or_, "or", r3, kSpecial, 0x25, rd, 0, 0)                                   \
  X(xor_, "xor", r3, kSpecial, 0x26, rd, 0, 0)                                 \
  X(nor, "nor", r3, kSpecial, 0x27, rd, 0, 0)                                  \
  X(slt, "slt", r3, kSpecial, 0x2A, rd, 0, 0)                                  \
  X(sltu, "sltu", r3, kSpecial, 0x2B, rd, 0, 0)                                \
  X(j, "j", jump, 0x02, 0, none, 0, prop::jump)                                \
  X(jal, "jal", jump, 0x03, 0, ra, 0, prop::jump | prop::link)                 \
  X(beq, "beq", branch, 0x04, 0, none, 0, prop::branch)                        \
  X(bne, "bne", branch, 0x05, 0, none, 0, prop::branch)                        \
  X(addi, "addi", arith, 0x08, 0, rt, 0, prop::overflow)                       \
  X(addiu, "addiu", arith, 0x09, 0, rt, 0, 0)                                  \
  X(slti, "slti", arith, 0x0A, 0, rt, 0, 0)                                    \
  X(sltiu, "sltiu", arith, 0x0B, 0, rt, 0, 0)                                  \
  X(andi, "andi", logic, 0x0C, 0, rt, 0, 0)                                    \
  X(ori, "ori", logic, 0x0D, 0, rt, 0, 0)                                      \
  X(xori, "xori", logic, 0x0E, 0, rt, 0, 0)                                    \
  X(lui, "lui", lui, 0x0F, 0, rt, 0, 0)                                        \
  X(lw, "lw", mem, 0x23, 0, rt, 4, prop::load)                                 \
  X(sw, "sw", mem, 0x2B, 0, none, 4, prop::store)                              \
  X(lb, "lb", mem, 0x20, 0, rt, 1, prop::load | prop::sign)                    \
  X(lbu, "lbu", mem, 0x24, 0, rt, 1, prop::load)                               \
  X(lh, "lh", mem, 0x21, 0, rt, 2, prop::load | prop::sign)                    \
  X(lhu, "lhu", mem, 0x25, 0, rt, 2, prop::load)                               \
  X(lwl, "lwl", mem, 0x22, 0, rt, 4, prop::load | prop::partial)               \
  X(lwr, "lwr", mem, 0x26, 0, rt, 4, prop::load | prop::partial)               \
  X(sb, "sb", mem, 0x28, 0, none, 1, prop::store)                              \
  X(sh, "sh", mem, 0x29, 0, none, 2, prop::store)                              \
  X(swl, "swl", mem, 0x2A, 0, none, 4, prop::store | prop::partial)            \
  X(swr, "swr", mem, 0x2E, 0, none, 4, prop::store | prop::partial)            \
  X(mult, "mult", muldiv, kSpecial, 0x18, hi_lo, 0, 0)                         \
  X(multu, "multu", muldiv, kSpecial, 0x19, hi_lo, 0, 0)                       \
  X(div, "div", muldiv, kSpecial, 0x1A, hi_lo, 0, 0)                           \
  X(divu, "divu", muldiv, kSpecial, 0x1B, hi_lo, 0, 0)                         \
  X(mfhi, "mfhi", rd, kSpecial, 0x10, rd, 0, prop::reads_hi)                   \
  X(mflo, "mflo", rd, kSpecial, 0x12, rd, 0, prop::reads_lo)                   \
  X(mthi, "mthi", rs, kSpecial, 0x11, hi, 0, 0)                                \
  X(mtlo, "mtlo", rs, kSpecial, 0x13, lo, 0, 0)                                \
  X(bltz, "bltz", regimm, kRegimm, 0x00, none, 0, prop::branch)                \
  X(bgez, "bgez", regimm, kRegimm, 0x01, none, 0, prop::branch)                \
  X(blez, "blez", branchz, 0x06, 0, none, 0, prop::branch)                     \
  X(bgtz, "bgtz", branchz, 0x07, 0, none, 0, prop::branch)                     \
  X(bltzal, "bltzal", regimm, kRegimm, 0x10, ra, 0, prop::branch | prop::link) \
  X(bgezal, "bgezal", regimm, kRegimm, 0x11, ra, 0, prop::branch | prop::link) \
  X(jalr, "jalr", jalr, kSpecial, 0x09, rd, 0, prop::jump | prop::link)        \
  X(syscall, "syscall", code, kSpecial, 0x0C, none, 0, prop::trap)             \
  X(break_, "break", code, kSpecial, 0x0D, none, 0, prop::trap)                \
  X(mfc0, "mfc0", cop0, kCop0, kCop0Mf, rt, 0, prop::cop0)                     \
  X(mtc0, "mtc0", cop0, kCop0, kCop0Mt, none, 0, prop::cop0)                   \
  X(rfe, "rfe", cop0op, kCop0, 0x10, none, 0, prop::cop0)

// Every instruction of the table; `invalid` stands for every other word.
#define BP_ISA_OP_NAME(name, ...) name,
enum class Op : uint8_t { BP_ISA_OPS(BP_ISA_OP_NAME) invalid };
#undef BP_ISA_OP_NAME
constexpr int kOpCount = static_cast<int>(Op::invalid);

struct OpInfo {
  Op op;
  std::string_view mnemonic;
  Form form;
  uint8_t opcode;  // bits 31..26
  uint8_t funct;   // the selecting field: bits 5..0 for SPECIAL and COP0 with CO, rt for REGIMM,
                   // rs for the COP0 moves
  Writes writes;
  uint8_t width;   // bytes of a load or store; 0 for the others
  uint16_t props;  // prop:: bits

  constexpr bool has(uint16_t p) const { return (props & p) != 0; }
};

#define BP_ISA_OP_ROW(name, mnemonic, form, opcode, funct, writes, width, props) \
  {Op::name, mnemonic, Form::form, opcode, funct, Writes::writes, width, props},
inline constexpr std::array<OpInfo, kOpCount> kOps = {{BP_ISA_OPS(BP_ISA_OP_ROW)}};
#undef BP_ISA_OP_ROW

constexpr const OpInfo& info(Op op) { return kOps[static_cast<std::size_t>(op)]; }
std::optional<Op> op_from_mnemonic(std::string_view m);

// Classifications, each read from the row; `invalid` has none of the properties.
constexpr bool has(Op op, uint16_t p) { return op != Op::invalid && info(op).has(p); }
constexpr Writes writes(Op op) { return op == Op::invalid ? Writes::none : info(op).writes; }
// Whether the instruction writes a general register.
constexpr bool writes_register(Op op) {
  const Writes w = writes(op);
  return w == Writes::rd || w == Writes::rt || w == Writes::ra;
}
// Whether it writes HI or LO (mult ... divu write both, mthi and mtlo one).
constexpr bool writes_hi_lo(Op op) {
  const Writes w = writes(op);
  return w == Writes::hi || w == Writes::lo || w == Writes::hi_lo;
}
constexpr bool reads_hi_lo(Op op) { return has(op, prop::reads_hi | prop::reads_lo); }
// The branches, which carry a 16-bit offset from their delay slot, and the jumps (j, jal, jr,
// jalr); each has a delay slot.
constexpr bool is_branch(Op op) { return has(op, prop::branch); }
constexpr bool is_jump(Op op) { return has(op, prop::jump); }
constexpr bool is_transfer(Op op) { return has(op, prop::branch | prop::jump); }
constexpr bool has_delay_slot(Op op) { return is_transfer(op); }
constexpr bool links(Op op) { return has(op, prop::link); }
constexpr bool is_load(Op op) { return has(op, prop::load); }
constexpr bool is_store(Op op) { return has(op, prop::store); }
// Bytes a load or store moves (lwl ... swr: up to the width of a word).
constexpr unsigned access_width(Op op) { return op == Op::invalid ? 0 : info(op).width; }
constexpr bool sign_extends(Op op) { return has(op, prop::sign); }
constexpr bool is_partial_word(Op op) { return has(op, prop::partial); }
constexpr bool traps_on_overflow(Op op) { return has(op, prop::overflow); }
constexpr bool always_traps(Op op) { return has(op, prop::trap); }
constexpr bool is_cop0(Op op) { return has(op, prop::cop0); }

// Decoded fields of one word. Fields that the form does not use are zero.
struct Decoded {
  Op op = Op::invalid;
  uint8_t rs = 0, rt = 0, rd = 0, sa = 0;  // rd: the coprocessor 0 register of mfc0 and mtc0
  uint16_t imm = 0;
  uint32_t target = 0;  // 26-bit jump field; the 20-bit code of syscall and break
};

// Where a word's op is looked up: by the opcode, or for SPECIAL, REGIMM and COP0 words by the
// field that selects within them (function, rt, rs). One table lookup and no branch: images mix
// the opcodes too finely for a branch on them to be predicted. Below kDecodeKeys.
struct KeyRule {
  uint8_t base = 0, shift = 0, mask = 0;
};
inline constexpr std::array<KeyRule, 64> kKeyRules = [] {
  std::array<KeyRule, 64> t{};
  for (uint8_t op = 0; op < 64; ++op) t[op] = {op, 0, 0};
  t[0] = {64, 0, 63};     // SPECIAL: function
  t[1] = {128, 16, 31};   // REGIMM: rt
  t[16] = {160, 21, 31};  // COP0: rs
  return t;
}();
constexpr unsigned decode_key(uint32_t w) {
  const KeyRule r = kKeyRules[w >> 26];
  return r.base + ((w >> r.shift) & r.mask);
}
inline constexpr unsigned kDecodeKeys = 192;
unsigned decode_key(const OpInfo& o);
// The bits a word of `o` must have beside its key: (word & mask) == value, else it is invalid.
struct FixedBits {
  uint32_t mask = 0, value = 0;
};
FixedBits fixed_bits(const OpInfo& o);

// Strict decode: a word whose must-be-zero fields are not zero is `invalid`, because an image that
// contains such a word is not the image bootprobe writes and a core may treat it differently.
Decoded decode(uint32_t word);

// Whether the decoded instruction reads general register `r` (a store reads its base and the
// register it stores, lwl and lwr the register they merge into). A load's register a core with a
// load delay slot writes only after the next instruction.
bool reads_register(const Decoded& d, unsigned r);

// ---- Encoding -----------------------------------------------------------------------------------

constexpr uint32_t enc_special(uint8_t funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa) {
  return (rs & 31u) << 21 | (rt & 31u) << 16 | (rd & 31u) << 11 | (sa & 31u) << 6 | funct;
}
constexpr uint32_t enc_imm(uint8_t opcode, unsigned rs, unsigned rt, uint16_t imm) {
  return uint32_t{opcode} << 26 | (rs & 31u) << 21 | (rt & 31u) << 16 | imm;
}

// The word of `op` with the given operands; an operand the form does not use is ignored. For
// branches `imm` is the raw offset field, for jumps `target` is the 26-bit field, for syscall and
// break the 20-bit code; for mfc0 and mtc0 `rd` is the coprocessor 0 register.
uint32_t encode(Op op, unsigned rd, unsigned rs, unsigned rt, unsigned sa, uint16_t imm,
                uint32_t target = 0);

uint32_t r3(Op op, Reg rd, Reg rs, Reg rt);
uint32_t shift(Op op, Reg rd, Reg rt, unsigned sa);
uint32_t shiftv(Op op, Reg rd, Reg rt, Reg rs);
uint32_t imm(Op op, Reg rt, Reg rs, uint16_t value);
uint32_t lui(Reg rt, uint16_t value);
uint32_t mem(Op op, Reg rt, Reg base, int16_t offset);
uint32_t branch(Op op, Reg rs, Reg rt, int16_t offset);  // offset in words
uint32_t jump(Op op, uint32_t target_address);           // bits 27..2 of the target
uint32_t jr(Reg rs);
uint32_t jalr(Reg rd, Reg rs);
uint32_t muldiv(Op op, Reg rs, Reg rt);               // mult, multu, div, divu
uint32_t move_from(Op op, Reg rd);                    // mfhi, mflo
uint32_t move_to(Op op, Reg rs);                      // mthi, mtlo
uint32_t branch_zero(Op op, Reg rs, int16_t offset);  // bltz ... bgezal, in words
uint32_t trap_code(Op op, uint32_t code);             // syscall, break: 20-bit code
uint32_t cop0(Op op, Reg rt, unsigned cp0_reg);       // mfc0, mtc0
constexpr uint32_t kNop = 0;
constexpr uint32_t kRfe = 0x42000010;

// Branch offset field for a branch at `pc` to `target`, or nullopt when it does not reach.
std::optional<int16_t> branch_offset(uint32_t pc, uint32_t target);
// Target of a branch at `pc` with offset field `imm`; of a jump at `pc` with field `target`.
constexpr uint32_t branch_target(uint32_t pc, uint16_t imm) {
  return pc + 4 + (static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm))) << 2);
}
constexpr uint32_t jump_target(uint32_t pc, uint32_t field) {
  return ((pc + 4) & 0xF0000000u) | (field << 2);
}

// ---- Disassembly --------------------------------------------------------------------------------

struct Syntax {
  bool dollar = true;     // "$t0" rather than "t0"
  bool nop_alias = true;  // word 0 as "nop" rather than "sll zero,zero,0x0"
  char separator = '\t';  // between the mnemonic and the operands
  // Coprocessor 0 registers by the R3000 names object dumpers use ("c0_sr"), rather than "$12",
  // which is what the GNU assembler reads.
  bool cp0_names = false;
};

// One instruction as text: mnemonic, the separator, operands. Branch and jump targets are absolute
// addresses computed from `pc`, printed in hexadecimal without a prefix, as object dumpers do;
// `target_name`, when given, is printed instead (a label in an assembler source).
std::string disassemble(uint32_t word, uint32_t pc, Syntax syntax = {},
                        std::string_view target_name = {});
// `v` in lower-case hexadecimal, without a prefix, at least `min_digits` digits.
void append_hex(std::string& out, uint32_t v, int min_digits);

// `t` written at `p`; returns the end.
inline char* put_text(char* p, std::string_view t) {
  if (!t.empty()) std::memcpy(p, t.data(), t.size());  // an empty view may hold no pointer
  return p + t.size();
}

// The low `digits` hex digits of `v` (1 to 8), lower case, written at `p`; returns the end.
inline char* put_hex(char* p, uint32_t v, int digits = 8) {
  // "00" to "ff": two digits a step; the second digit of "0n" is n.
  static constexpr char kPairs[] =
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
      "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
      "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
      "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
      "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
      "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
      "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
      "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
  int shift = 4 * digits;
  if (digits % 2 == 1) {
    shift -= 4;
    *p++ = kPairs[2 * ((v >> shift) & 15) + 1];
  }
  while (shift > 0) {
    shift -= 8;
    const char* pair = kPairs + 2 * ((v >> shift) & 0xFF);
    *p++ = pair[0], *p++ = pair[1];
  }
  return p;
}

// The same text appended to `out`.
void append_disassembly(std::string& out, uint32_t word, uint32_t pc, Syntax syntax = {},
                        std::string_view target_name = {});

// The longest text of one instruction, a target name aside: "sltiu $zero,$zero,-32768",
// "bne $zero,$zero,bfc00000" and "mfc0 $zero,c0_badvaddr" are 24 characters or fewer.
inline constexpr std::size_t kDisassemblyMax = 32;
// The text of an instruction already decoded, written at `p`, which has room for
// kDisassemblyMax characters and the target name; returns the end.
char* put_disassembly(char* p, const Decoded& d, uint32_t word, uint32_t pc, Syntax syntax,
                      std::string_view target_name = {});
void append_disassembly(std::string& out, const Decoded& d, uint32_t word, uint32_t pc,
                        Syntax syntax, std::string_view target_name = {});

}  // namespace bp::isa
