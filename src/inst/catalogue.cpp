// The routine catalogue.
#include "inst/catalogue.hpp"

#include <stdexcept>

#include "inst/directed.hpp"
#include "inst/routines.hpp"

namespace bp::inst {

namespace {
using isa::Op;
using V = Vectors;
// Single letters keep each row of the table on one line. They live in the unnamed namespace, so
// they can't clash with names in other modules.
constexpr Kind P = Kind::plain, D = Kind::delay_slot, O = Kind::overflow, A = Kind::address_error,
               R = Kind::reserved, S = Kind::directed;
// Writers that serve several rows, or sit in rows of the main list, get a short name here; each
// directed routine has a writer of its own, named directly in its row. A row's writer is also its
// family key, since family() compares these values, so rows meant to be found together must share
// one writer.
constexpr CaseWriter kAlu = write_alu_cases, kLui = write_lui_cases, kBranch = write_branch_cases,
                     kMemory = write_memory_cases, kSlot = write_delay_slot_cases,
                     kPartial = write_partial_cases, kMultiply = write_multiply_cases,
                     kSign = write_sign_branch_cases, kJalr = write_jalr_cases,
                     kCop0 = write_cop0_cases, kTrap = write_trap_cases;
// Just two rows leave the standard frame: 8 (slt) and 19 (the delay slot of jal). The others omit
// the last initialiser and take the default given in Routine.
constexpr FrameVariant kLuiClear = FrameVariant::lui_clear, kCheckFirst = FrameVariant::check_first;

// What each directed routine tests, by its name.
struct Title {
  // Both are views of string literals, which live as long as the program, so nothing is copied
  // until title() builds its result.
  std::string_view name, title;
};
// The name must equal the mnemonic of a directed row exactly, or title() falls back to the bare
// mnemonic without an error. The order of the entries doesn't matter, as they are searched by
// name.
constexpr Title kDirectedTitles[] = {
    {"lwl_lwr", "lwl and lwr back to back on one register"},
    {"kseg1", "loads and stores of every width through kseg0 and kseg1"},
    {"hilo_order", "HI and LO written while a divide runs, and read soon after"},
    {"addiu_wrap", "addiu, addu and subu overflowing without a trap"},
    {"trap_write", "the instructions after a trapping one"},
    {"reset_state", "Status at reset"},
    {"slot_trap", "exceptions in the delay slot of every branch and jump"},
    {"fields", "$zero as destination, rt the base, rs the same as rt"},
    {"undefined", "every undefined instruction word class"},
    {"nested", "an exception inside an exception handler"},
};
}  // namespace

// clang-format off
constexpr Routine kRows[] = {
    {1, "lui", Op::lui, P, false, kLui, V::lui_groups},
    {2, "addu", Op::addu, P, false, kAlu, V::operands},
    {3, "addiu", Op::addiu, P, false, kAlu, V::operands},
    {4, "beq", Op::beq, P, false, kBranch, V::branch},
    {5, "bne", Op::bne, P, false, kBranch, V::branch},
    {6, "lw", Op::lw, P, false, kMemory, V::memory},
    {7, "or", Op::or_, P, false, kAlu, V::operands},
    {8, "slt", Op::slt, P, false, kAlu, V::operands, kLuiClear},
    {9, "slti", Op::slti, P, false, kAlu, V::operands},
    {10, "sltiu", Op::sltiu, P, false, kAlu, V::operands},
    {11, "sll", Op::sll, P, false, kAlu, V::operands},
    {12, "sw", Op::sw, P, false, kMemory, V::memory},
    {13, "j", Op::j, P, false, kBranch, V::jump_tags},
    {14, "jal", Op::jal, P, false, kBranch, V::jump_tags},
    {15, "jr", Op::jr, P, false, kBranch, V::jump_tags_any},
    {16, "beq", Op::beq, D, false, kSlot, V::slot_list},
    {17, "bne", Op::bne, D, false, kSlot, V::slot_list},
    {18, "j", Op::j, D, false, kSlot, V::slot_list},
    {19, "jal", Op::jal, D, false, kSlot, V::slot_list, kCheckFirst},
    {20, "jr", Op::jr, D, false, kSlot, V::slot_list},
    {21, "add", Op::add, P, false, kAlu, V::operands},
    {22, "addi", Op::addi, P, false, kAlu, V::operands},
    {23, "sub", Op::sub, P, false, kAlu, V::operands},
    {24, "subu", Op::subu, P, false, kAlu, V::operands},
    {25, "sltu", Op::sltu, P, false, kAlu, V::operands},
    {26, "and", Op::and_, P, false, kAlu, V::operands},
    {27, "andi", Op::andi, P, false, kAlu, V::operands},
    {28, "nor", Op::nor, P, false, kAlu, V::operands},
    {29, "ori", Op::ori, P, false, kAlu, V::operands},
    {30, "xor", Op::xor_, P, false, kAlu, V::operands},
    {31, "xori", Op::xori, P, false, kAlu, V::operands},
    {32, "sllv", Op::sllv, P, false, kAlu, V::operands},
    {33, "sra", Op::sra, P, false, kAlu, V::operands},
    {34, "srav", Op::srav, P, false, kAlu, V::operands},
    {35, "srl", Op::srl, P, false, kAlu, V::operands},
    {36, "srlv", Op::srlv, P, false, kAlu, V::operands},
    {37, "lb", Op::lb, P, false, kPartial, V::partial},
    {38, "lbu", Op::lbu, P, false, kPartial, V::partial},
    {39, "lh", Op::lh, P, false, kPartial, V::partial},
    {40, "lhu", Op::lhu, P, false, kPartial, V::partial},
    {41, "sb", Op::sb, P, false, kPartial, V::partial},
    {42, "sh", Op::sh, P, false, kPartial, V::partial},
    {43, "lwl", Op::lwl, P, false, kPartial, V::partial},
    {44, "lwr", Op::lwr, P, false, kPartial, V::partial},
    {45, "swl", Op::swl, P, false, kPartial, V::partial},
    {46, "swr", Op::swr, P, false, kPartial, V::partial},
    {47, "mult", Op::mult, P, false, kMultiply, V::products},
    {48, "multu", Op::multu, P, false, kMultiply, V::products},
    {49, "div", Op::div, P, false, kMultiply, V::products},
    {50, "divu", Op::divu, P, false, kMultiply, V::products},
    {51, "mfhi", Op::mfhi, P, false, kMultiply, V::moves},
    {52, "mflo", Op::mflo, P, false, kMultiply, V::moves},
    {53, "mthi", Op::mthi, P, false, kMultiply, V::moves},
    {54, "mtlo", Op::mtlo, P, false, kMultiply, V::moves},
    {55, "bltz", Op::bltz, P, false, kSign, V::sign_branch},
    {56, "bgez", Op::bgez, P, false, kSign, V::sign_branch},
    {57, "blez", Op::blez, P, false, kSign, V::sign_branch},
    {58, "bgtz", Op::bgtz, P, false, kSign, V::sign_branch},
    {59, "bltzal", Op::bltzal, P, false, kSign, V::sign_branch},
    {60, "bgezal", Op::bgezal, P, false, kSign, V::sign_branch},
    {61, "jalr", Op::jalr, P, false, kJalr, V::jalr_regs},
    {62, "syscall", Op::syscall, P, true, kTrap, V::traps},
    {63, "break", Op::break_, P, true, kTrap, V::traps},
    {64, "mfc0", Op::mfc0, P, true, kCop0, V::status_traps},
    {65, "mtc0", Op::mtc0, P, true, kCop0, V::cause_status},
    {66, "rfe", Op::rfe, P, true, kCop0, V::rfe_stacks},
    {67, "add", Op::add, O, true, kTrap, V::overflow},
    {68, "addi", Op::addi, O, true, kTrap, V::overflow},
    {69, "sub", Op::sub, O, true, kTrap, V::overflow},
    {70, "lw", Op::lw, A, true, kTrap, V::traps},
    {71, "lh", Op::lh, A, true, kTrap, V::traps},
    {72, "lhu", Op::lhu, A, true, kTrap, V::traps},
    {73, "sw", Op::sw, A, true, kTrap, V::traps},
    {74, "sh", Op::sh, A, true, kTrap, V::traps},
    {75, "jr", Op::jr, A, true, kTrap, V::traps},
    {76, "reserved", Op::invalid, R, true, kTrap, V::traps},
    {77, "lwl_lwr", Op::lwl, S, false, write_lwl_lwr_cases, V::merge_pairs},
    {78, "kseg1", Op::lb, S, false, write_segment_cases, V::segment_block},
    {79, "hilo_order", Op::div, S, false, write_hilo_order_cases, V::hilo_order},
    {80, "addiu_wrap", Op::addiu, S, true, write_wrap_cases, V::wraps},
    {81, "trap_write", Op::syscall, S, true, write_trap_write_cases, V::trap_kinds},
    {82, "reset_state", Op::mfc0, S, false, write_reset_state_cases, V::reset_record},
    {83, "slot_trap", Op::jal, S, true, write_slot_trap_cases, V::slot_traps},
    {84, "fields", Op::addu, S, false, write_field_cases, V::fields},
    {85, "undefined", Op::invalid, S, true, write_undefined_cases, V::undefined},
    {86, "nested", Op::break_, S, true, write_nested_cases, V::nested},
};

// The array itself is private to this module, and other code reaches the rows through this view.
// Row k must sit at index k - 1, because routine() indexes by number without comparing it with the
// row's own number field; a new row therefore goes at the end with the next number.
const std::span<const Routine> kRoutines = kRows;
// Taken from the table, so it follows added rows and gives routine() its upper bound, now 86. The
// constants kDefaultRoutines and kInstructionRoutines are separate and don't follow.
const int kRoutineCount = static_cast<int>(std::size(kRows));

// The entries are test numbers, not indices: the first, 7, is the row at index 6. Each number from
// 1 to 36 must appear exactly once, which the compiler doesn't check; an entry left out at the end
// would become 0, which routine() rejects.
const std::array<int, kDefaultRoutines> kLinkOrder = {
    7, 9, 27, 11, 32, 29, 16, 25, 21, 17, 15, 20, 3, 28, 12, 1, 35, 31,
    22, 34, 6, 5, 23, 19, 18, 4, 10, 13, 33, 30, 26, 8, 36, 2, 24, 14,
};
// clang-format on

std::string Routine::base() const {
  // Indexed by the value of Kind, so the order must match the enumerators, and a new kind needs
  // its entry here or the lookup would read past the end. Reserved and directed routines get no
  // suffix. Row 21 gives n21_add and row 67 n67_add_ov.
  constexpr std::string_view kSuffix[] = {"", "_ds", "_ov", "_ade", "", ""};
  std::string s = "n";
  s += std::to_string(number);
  s += '_';
  s += mnemonic;
  s += kSuffix[static_cast<int>(kind)];
  return s;
}
// The number in base() keeps these names distinct where a mnemonic recurs, as beq does in rows 4
// and 16.
std::string Routine::module() const { return "inst/" + base(); }
std::string Routine::symbol() const { return base() + "_test"; }

// The mnemonic is first copied into a string, because a string literal and a string_view can't be
// joined with +.
std::string Routine::title() const {
  const std::string m(mnemonic);
  switch (kind) {
    case Kind::plain: return m;
    case Kind::delay_slot: return "the delay slot of " + m;
    case Kind::overflow: return "the Integer Overflow trap of " + m;
    case Kind::address_error:
      // For jr the misaligned thing is the address jumped to, not a data access, so the common
      // wording wouldn't fit. Row 70 gives "the address error of a misaligned lw".
      return m == "jr" ? "the address error of a jr to a misaligned address"
                       : "the address error of a misaligned " + m;
    case Kind::reserved: return "reserved instructions";
    case Kind::directed:
      for (const Title& t : kDirectedTitles)
        if (t.name == mnemonic) return std::string(t.title);
      // Reached when no title matches; it leaves the switch for the fallback below.
      break;
  }
  return m;
}

// Selects by writer and not by kind or instruction: write_branch_cases yields rows 4, 5, 13, 14
// and 15, but not the delay-slot rows of the same instructions. The pointers refer to the static
// table and stay valid; a writer that no row uses gives an empty vector.
std::vector<const Routine*> family(CaseWriter writer) {
  std::vector<const Routine*> out;
  for (const Routine& r : kRoutines)
    if (r.writer == writer) out.push_back(&r);
  return out;
}

const Routine& routine(int number) {
  // Checked before indexing, since the span's [] makes no promise to catch a bad index and 0 would
  // turn into -1. Numbers 1 and 86 map to the first and last rows; 0 and 87 throw.
  if (number < 1 || number > kRoutineCount)
    throw std::out_of_range("no test routine " + std::to_string(number));
  return kRoutines[number - 1];
}

}  // namespace bp::inst
