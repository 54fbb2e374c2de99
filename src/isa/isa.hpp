// The MIPS-I instruction subset of the boot image: one table row per instruction, from which the
// encoder, the decoder, the disassembler and the reference core's dispatch are all derived.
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

// The 31 instructions the image tests; `invalid` stands for every other word.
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
  invalid,
};
constexpr int kOpCount = static_cast<int>(Op::invalid);

// How the fields of a word are used, which also fixes how it disassembles.
enum class Form : uint8_t {
  shift,   // rd, rt, sa              (SPECIAL)
  shiftv,  // rd, rt, rs              (SPECIAL)
  jr,      // rs                      (SPECIAL)
  r3,      // rd, rs, rt              (SPECIAL)
  jump,    // 26-bit target
  branch,  // rs, rt, 16-bit offset
  arith,   // rt, rs, sign-extended immediate
  logic,   // rt, rs, zero-extended immediate
  lui,     // rt, immediate
  mem,     // rt, offset(rs)
};

struct OpInfo {
  Op op;
  std::string_view mnemonic;
  Form form;
  uint8_t opcode;  // bits 31..26
  uint8_t funct;   // bits 5..0 for SPECIAL forms
};

extern const std::array<OpInfo, kOpCount> kOps;
const OpInfo& info(Op op);
std::optional<Op> op_from_mnemonic(std::string_view m);

// Whether the instruction writes a general register, and which field names it.
bool writes_register(Op op);

// Decoded fields of one word. Fields that the form does not use are zero.
struct Decoded {
  Op op = Op::invalid;
  uint8_t rs = 0, rt = 0, rd = 0, sa = 0;
  uint16_t imm = 0;
  uint32_t target = 0;  // 26-bit jump field
};

// Strict decode: a word whose must-be-zero fields are not zero is `invalid`, because an image that
// contains such a word is not the image bootprobe writes and a core may treat it differently.
Decoded decode(uint32_t word);

// Whether the decoded instruction reads general register `r` (a store reads its base and the
// register it stores); and whether it is a load, whose register a core with a load delay slot
// writes only after the next instruction.
bool reads_register(const Decoded& d, unsigned r);
bool is_load(Op op);

// ---- Encoding -----------------------------------------------------------------------------------

constexpr uint32_t enc_special(uint8_t funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa) {
  return (rs & 31u) << 21 | (rt & 31u) << 16 | (rd & 31u) << 11 | (sa & 31u) << 6 | funct;
}
constexpr uint32_t enc_imm(uint8_t opcode, unsigned rs, unsigned rt, uint16_t imm) {
  return uint32_t{opcode} << 26 | (rs & 31u) << 21 | (rt & 31u) << 16 | imm;
}

// The word of `op` with the given operands; an operand the form does not use is ignored. For
// branches `imm` is the raw offset field, for jumps `target` is the 26-bit field.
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
constexpr uint32_t kNop = 0;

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

// The longest text of one instruction, a target name aside: "sltiu $zero,$zero,-32768" and
// "bne $zero,$zero,bfc00000" are 24 characters.
inline constexpr std::size_t kDisassemblyMax = 32;
// The text of an instruction already decoded, written at `p`, which has room for
// kDisassemblyMax characters and the target name; returns the end.
char* put_disassembly(char* p, const Decoded& d, uint32_t word, uint32_t pc, Syntax syntax,
                      std::string_view target_name = {});
void append_disassembly(std::string& out, const Decoded& d, uint32_t word, uint32_t pc,
                        Syntax syntax, std::string_view target_name = {});

}  // namespace bp::isa
