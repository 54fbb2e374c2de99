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

// Every instruction the table has, the 31 of the default image first; `invalid` stands for every
// other word.
enum class Op : uint8_t {
  sll,
  srl,
  sra,
  sllv,
  srlv,
  srav,
  jr,
  add,
  addu,
  sub,
  subu,
  and_,
  or_,
  xor_,
  nor,
  slt,
  sltu,
  j,
  jal,
  beq,
  bne,
  addi,
  addiu,
  slti,
  sltiu,
  andi,
  ori,
  xori,
  lui,
  lw,
  sw,
  lb,
  lbu,
  lh,
  lhu,
  lwl,
  lwr,
  sb,
  sh,
  swl,
  swr,
  mult,
  multu,
  div,
  divu,
  mfhi,
  mflo,
  mthi,
  mtlo,
  bltz,
  bgez,
  blez,
  bgtz,
  bltzal,
  bgezal,
  jalr,
  syscall,
  break_,
  mfc0,
  mtc0,
  rfe,
  invalid,
};
constexpr int kOpCount = static_cast<int>(Op::invalid);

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

struct OpInfo {
  Op op;
  std::string_view mnemonic;
  Form form;
  uint8_t opcode;  // bits 31..26
  uint8_t funct;   // the selecting field: bits 5..0 for SPECIAL and COP0 with CO, rt for REGIMM,
                   // rs for the COP0 moves
};

extern const std::array<OpInfo, kOpCount> kOps;
const OpInfo& info(Op op);
std::optional<Op> op_from_mnemonic(std::string_view m);

// Whether the instruction writes a general register.
bool writes_register(Op op);
// The branches, which carry a 16-bit offset from their delay slot, and the jumps (j, jal, jr,
// jalr).
constexpr bool is_branch(Op op) {
  return op == Op::beq || op == Op::bne || (op >= Op::bltz && op <= Op::bgezal);
}
constexpr bool is_jump(Op op) {
  return op == Op::j || op == Op::jal || op == Op::jr || op == Op::jalr;
}
constexpr bool is_transfer(Op op) { return is_branch(op) || is_jump(op); }
// The loads (lb ... lwr, lw) and the stores (sb ... swr, sw).
constexpr bool is_load(Op op) { return op == Op::lw || (op >= Op::lb && op <= Op::lwr); }
constexpr bool is_store(Op op) { return op == Op::sw || (op >= Op::sb && op <= Op::swr); }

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
