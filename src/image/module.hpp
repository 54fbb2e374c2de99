// A module of the image: an ordered list of source lines, each holding its instructions. The
// encoded words, the assembler source, the line table and the listing all derive from these lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/case_map.hpp"

namespace bp::image {

// How an instruction's word is completed once labels have addresses.
enum class Fix : uint8_t {
  none,
  branch,  // 16-bit word offset from the delay slot to the target
  jump,    // 26-bit absolute target field
  hi,      // upper half of a label-address load, carry-adjusted: %hi(label)
  lo,      // lower half, added by addiu: %lo(label)
};

struct Instr {
  uint32_t word = 0;  // the encoded word; the fixed-up field is zero until layout
  Fix fix = Fix::none;
  uint32_t target = 0;  // the label named by the fixup: its index in the module's `names`
};

struct Label {
  std::size_t index;  // the label marks instrs[index] of its line (== size: the line's end)
  std::string name;
};

// One source line: a test case, a frame instruction, a set-up instruction, or a comment.
struct Line {
  std::vector<Instr> instrs;
  std::vector<Label> labels;
  std::string comment;  // shown after the instructions, or alone on an empty line
};

// Where an instruction stands in a module: its line and its index among the line's instructions
// (the line's size: where the next instruction would stand).
struct Position {
  std::size_t line = 0;
  std::size_t instr = 0;
};

// A check of a case, as the case map records it: what it holds a register against (a value, a
// reference register, or nothing for a failure jump) and where its branch to the tail stands.
using object::CheckKind;

struct Check {
  Position at;  // the branch to the reporting tail
  CheckKind kind = CheckKind::value;
  uint8_t reg = 0;    // the register compared
  uint8_t other = 0;  // the register it is compared with
  // The value: `expected`, plus the address of `label` when one is named, plus the address of
  // the instruction at `from` when it is set.
  uint32_t expected = 0;
  std::string label;
  bool has_from = false;
  Position from;
};

// A case of a routine: where its instructions begin and end and the checks it makes.
struct Case {
  int number = 0;  // 1, 2, ... in the routine; 0 for a check that stands outside every case
  Position begin, end;
  std::vector<Check> checks;
};

// Symbols a module exports into the image's symbol table.
struct ModuleSymbol {
  std::string name;
  bool global = false;
  bool function = false;  // a sized function (the routine symbol); else an object or no type
  bool object = false;
};

struct Module {
  std::string name;     // "start", "inst/n7_or"
  std::string routine;  // "n7_or_test"; empty for the start module
  int number = 0;       // test number k; 0 for the start module
  std::string title;    // what the routine tests: "the delay slot of beq"; empty for the start
  std::vector<Line> lines;
  std::vector<ModuleSymbol> symbols;  // labels of this module that appear in the symbol table
  std::vector<std::string> names;     // the labels fixups name, each once
  std::vector<Case> cases;            // in the order they stand
  std::string under_test;             // mnemonic of the routine's instruction under test

  // The label an instruction with a fixup names.
  const std::string& target_name(const Instr& in) const { return names[in.target]; }

  std::size_t word_count() const;
  std::size_t size_bytes() const { return word_count() * 4; }
};

// Source line number of lines[0]: lines 1 to 7 of every module source are its header.
inline constexpr int kFirstSourceLine = 8;

}  // namespace bp::image
