// Module sources for the GNU assembler.
#include "image/source.hpp"

#include <cstdio>

#include "isa/isa.hpp"

namespace bp::image {

namespace {

// A transfer written without a label still needs a target the assembler reads as an address:
// relative to the branch itself, or the absolute jump target.
std::string literal_target(uint32_t word, uint32_t pc) {
  const isa::Decoded d = isa::decode(word);
  char buf[32];
  if (d.op == isa::Op::j || d.op == isa::Op::jal) {
    std::snprintf(buf, sizeof buf, "0x%x", isa::jump_target(pc, d.target));
  } else {
    const int32_t off = static_cast<int32_t>(isa::branch_target(pc, d.imm) - pc);
    std::snprintf(buf, sizeof buf, off == 0 ? "." : ".%+d", off);
  }
  return buf;
}

bool is_transfer(uint32_t word) {
  const isa::Op op = isa::decode(word).op;
  return op == isa::Op::j || op == isa::Op::jal || op == isa::Op::beq || op == isa::Op::bne;
}

std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

std::string instr_source(const Instr& in, uint32_t pc) {
  constexpr isa::Syntax kSyntax{true, true};
  switch (in.fix) {
    case Fix::branch:
    case Fix::jump: return isa::disassemble(in.word, pc, kSyntax, in.target);
    case Fix::hi:
    case Fix::lo: {
      // The immediate is the last operand of both lui and addiu.
      std::string s = isa::disassemble(in.word, pc, kSyntax);
      s.erase(s.rfind(',') + 1);
      return s + (in.fix == Fix::hi ? "%hi(" : "%lo(") + in.target + ")";
    }
    case Fix::none: break;
  }
  if (is_transfer(in.word))
    return isa::disassemble(in.word, pc, kSyntax, literal_target(in.word, pc));
  return isa::disassemble(in.word, pc, kSyntax);
}

std::string module_source(const Module& m, uint32_t address, const std::string& title) {
  std::string globl, type, sizes;
  for (const ModuleSymbol& s : m.symbols) {
    if (!s.global) continue;
    globl += (globl.empty() ? "\t.globl\t" : "; .globl\t") + s.name;
    const char* kind = s.function ? "@function" : s.object ? "@object" : nullptr;
    if (kind) type += (type.empty() ? "\t.type\t" : "; .type\t") + s.name + ", " + kind;
    if (s.function) sizes += "\t.size\t" + s.name + ", . - " + s.name + "\n";
  }
  std::string out = "# " + one_line(title) + "\n";
  out += "\t.set\tnoreorder\n";  // every delay slot is written out; nothing is moved
  out += "\t.set\tnoat\n";       // $at is an ordinary register of the displacement expansion
  out += "\t.text\n";
  out += "\t.balign\t16\n";
  out += (globl.empty() ? "# no global symbols" : globl) + "\n";
  out += (type.empty() ? "# no typed symbols" : type) + "\n";
  static_assert(kFirstSourceLine == 8, "the header above is seven lines");

  // A symbol without a label of its own names the module's first word.
  std::string entry;
  for (const ModuleSymbol& s : m.symbols) {
    bool labelled = false;
    for (const Line& l : m.lines)
      for (const Label& lab : l.labels) labelled |= lab.name == s.name;
    if (!labelled) entry += (entry.empty() ? "" : " ") + s.name + ":";
  }

  uint32_t pc = address;
  for (const Line& l : m.lines) {
    std::string text;
    auto labels_at = [&](std::size_t index) {
      std::string names;
      if (index == 0 && &l == &m.lines.front()) names = entry;
      for (const Label& lab : l.labels)
        if (lab.index == index) names += (names.empty() ? "" : " ") + lab.name + ":";
      return names;
    };
    for (std::size_t i = 0; i < l.instrs.size(); ++i) {
      const std::string names = labels_at(i);
      if (i == 0)
        text = names + "\t";
      else
        text += names.empty() ? "; " : "; " + names + " ";
      text += instr_source(l.instrs[i], pc);
      pc += 4;
    }
    if (const std::string names = labels_at(l.instrs.size()); !names.empty())
      text += (l.instrs.empty() ? "" : "; ") + names;
    if (!l.comment.empty()) text += (text.empty() ? "# " : "\t# ") + one_line(l.comment);
    out += text + "\n";
  }
  return out + sizes;
}

}  // namespace bp::image
