// The routine catalogue.
#include "inst/catalogue.hpp"

#include <stdexcept>

namespace bp::inst {

namespace {
constexpr Kind P = Kind::plain, D = Kind::delay_slot, O = Kind::overflow, A = Kind::address_error,
               R = Kind::reserved;
}  // namespace

// clang-format off
const std::array<Routine, kRoutineCount> kRoutines = {{
    {1, "lui", P, false},     {2, "addu", P, false},   {3, "addiu", P, false},
    {4, "beq", P, false},     {5, "bne", P, false},    {6, "lw", P, false},
    {7, "or", P, false},      {8, "slt", P, false},    {9, "slti", P, false},
    {10, "sltiu", P, false},  {11, "sll", P, false},   {12, "sw", P, false},
    {13, "j", P, false},      {14, "jal", P, false},   {15, "jr", P, false},
    {16, "beq", D, false},    {17, "bne", D, false},   {18, "j", D, false},
    {19, "jal", D, false},    {20, "jr", D, false},    {21, "add", P, false},
    {22, "addi", P, false},   {23, "sub", P, false},   {24, "subu", P, false},
    {25, "sltu", P, false},   {26, "and", P, false},   {27, "andi", P, false},
    {28, "nor", P, false},    {29, "ori", P, false},   {30, "xor", P, false},
    {31, "xori", P, false},   {32, "sllv", P, false},  {33, "sra", P, false},
    {34, "srav", P, false},   {35, "srl", P, false},   {36, "srlv", P, false},
    {37, "lb", P, false},     {38, "lbu", P, false},   {39, "lh", P, false},
    {40, "lhu", P, false},    {41, "sb", P, false},    {42, "sh", P, false},
    {43, "lwl", P, false},    {44, "lwr", P, false},   {45, "swl", P, false},
    {46, "swr", P, false},    {47, "mult", P, false},  {48, "multu", P, false},
    {49, "div", P, false},    {50, "divu", P, false},  {51, "mfhi", P, false},
    {52, "mflo", P, false},   {53, "mthi", P, false},  {54, "mtlo", P, false},
    {55, "bltz", P, false},   {56, "bgez", P, false},  {57, "blez", P, false},
    {58, "bgtz", P, false},   {59, "bltzal", P, false}, {60, "bgezal", P, false},
    {61, "jalr", P, false},   {62, "syscall", P, true}, {63, "break", P, true},
    {64, "mfc0", P, true},    {65, "mtc0", P, true},   {66, "rfe", P, true},
    {67, "add", O, true},     {68, "addi", O, true},   {69, "sub", O, true},
    {70, "lw", A, true},      {71, "lh", A, true},     {72, "lhu", A, true},
    {73, "sw", A, true},      {74, "sh", A, true},     {75, "jr", A, true},
    {76, "reserved", R, true},
}};

const std::array<int, kDefaultRoutines> kLinkOrder = {
    7, 9, 27, 11, 32, 29, 16, 25, 21, 17, 15, 20, 3, 28, 12, 1, 35, 31,
    22, 34, 6, 5, 23, 19, 18, 4, 10, 13, 33, 30, 26, 8, 36, 2, 24, 14,
};
// clang-format on

std::string Routine::base() const {
  constexpr std::string_view kSuffix[] = {"", "_ds", "_ov", "_ade", ""};
  std::string s = "n";
  s += std::to_string(number);
  s += '_';
  s += mnemonic;
  s += kSuffix[static_cast<int>(kind)];
  return s;
}
std::string Routine::module() const { return "inst/" + base(); }
std::string Routine::symbol() const { return base() + "_test"; }

std::string Routine::title() const {
  const std::string m(mnemonic);
  switch (kind) {
    case Kind::plain: return m;
    case Kind::delay_slot: return "the delay slot of " + m;
    case Kind::overflow: return "the Integer Overflow trap of " + m;
    case Kind::address_error:
      return m == "jr" ? "the address error of a jr to a misaligned address"
                       : "the address error of a misaligned " + m;
    case Kind::reserved: return "reserved instructions";
  }
  return m;
}

const Routine& routine(int number) {
  if (number < 1 || number > kRoutineCount)
    throw std::out_of_range("no test routine " + std::to_string(number));
  return kRoutines[number - 1];
}

}  // namespace bp::inst
