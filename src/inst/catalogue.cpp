// The routine catalogue.
#include "inst/catalogue.hpp"

#include <stdexcept>

namespace bp::inst {

// clang-format off
const std::array<Routine, 36> kRoutines = {{
    {1, "lui", false},   {2, "addu", false},  {3, "addiu", false}, {4, "beq", false},
    {5, "bne", false},   {6, "lw", false},    {7, "or", false},    {8, "slt", false},
    {9, "slti", false},  {10, "sltiu", false}, {11, "sll", false}, {12, "sw", false},
    {13, "j", false},    {14, "jal", false},  {15, "jr", false},   {16, "beq", true},
    {17, "bne", true},   {18, "j", true},     {19, "jal", true},   {20, "jr", true},
    {21, "add", false},  {22, "addi", false}, {23, "sub", false},  {24, "subu", false},
    {25, "sltu", false}, {26, "and", false},  {27, "andi", false}, {28, "nor", false},
    {29, "ori", false},  {30, "xor", false},  {31, "xori", false}, {32, "sllv", false},
    {33, "sra", false},  {34, "srav", false}, {35, "srl", false},  {36, "srlv", false},
}};

const std::array<int, 36> kLinkOrder = {
    7, 9, 27, 11, 32, 29, 16, 25, 21, 17, 15, 20, 3, 28, 12, 1, 35, 31,
    22, 34, 6, 5, 23, 19, 18, 4, 10, 13, 33, 30, 26, 8, 36, 2, 24, 14,
};
// clang-format on

std::string Routine::base() const {
  std::string s = "n";
  s += std::to_string(number);
  s += '_';
  s += mnemonic;
  if (delay_slot) s += "_ds";
  return s;
}
std::string Routine::module() const { return "inst/" + base(); }
std::string Routine::symbol() const { return base() + "_test"; }

const Routine& routine(int number) {
  if (number < 1 || number > 36)
    throw std::out_of_range("no test routine " + std::to_string(number));
  return kRoutines[number - 1];
}

}  // namespace bp::inst
