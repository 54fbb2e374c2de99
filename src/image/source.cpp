// Module sources for the GNU assembler.
#include "image/source.hpp"

#include <cstdio>

#include "isa/isa.hpp"

namespace bp::image {

namespace {

// A transfer written without a label still needs a target the assembler reads as an address:
// relative to the branch itself, or the absolute jump target.
std::string literal_target(const isa::Decoded& d, uint32_t pc) {
  char buf[32];
  if (d.op == isa::Op::j || d.op == isa::Op::jal) {
    std::snprintf(buf, sizeof buf, "0x%x", isa::jump_target(pc, d.target));
  } else {
    const int32_t off = static_cast<int32_t>(isa::branch_target(pc, d.imm) - pc);
    std::snprintf(buf, sizeof buf, off == 0 ? "." : ".%+d", off);
  }
  return buf;
}

std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

void append_instr_source(std::string& out, const Module& m, const Instr& in, uint32_t pc) {
  constexpr isa::Syntax kSyntax{true, true};
  const isa::Decoded d = isa::decode(in.word);
  switch (in.fix) {
    case Fix::branch:
    case Fix::jump:
      isa::append_disassembly(out, d, in.word, pc, kSyntax, m.target_name(in));
      return;
    case Fix::hi:
    case Fix::lo: {
      // The immediate is the last operand of both lui and addiu.
      isa::append_disassembly(out, d, in.word, pc, kSyntax);
      out.erase(out.rfind(',') + 1);
      out += in.fix == Fix::hi ? "%hi(" : "%lo(";
      out += m.target_name(in);
      out += ')';
      return;
    }
    case Fix::none: break;
  }
  if (isa::is_branch(d.op) || d.op == isa::Op::j || d.op == isa::Op::jal)
    isa::append_disassembly(out, d, in.word, pc, kSyntax, literal_target(d, pc));
  else
    isa::append_disassembly(out, d, in.word, pc, kSyntax);
}

std::string instr_source(const Module& m, const Instr& in, uint32_t pc) {
  std::string s;
  append_instr_source(s, m, in, pc);
  return s;
}

void append_module_source(std::string& out, const Module& m, uint32_t address,
                          const std::string& title) {
  std::string globl, type, sizes;
  for (const ModuleSymbol& s : m.symbols) {
    if (!s.global) continue;
    globl += globl.empty() ? "\t.globl\t" : "; .globl\t";
    globl += s.name;
    const char* kind = s.function ? "@function" : s.object ? "@object" : nullptr;
    if (kind) {
      type += type.empty() ? "\t.type\t" : "; .type\t";
      type += s.name;
      type += ", ";
      type += kind;
    }
    if (s.function) sizes += "\t.size\t" + s.name + ", . - " + s.name + "\n";
  }
  out += "# ";
  out += one_line(title);
  out += '\n';
  out += "\t.set\tnoreorder\n";  // every delay slot is written out; nothing is moved
  out += "\t.set\tnoat\n";       // $at is an ordinary register of the displacement expansion
  out += "\t.text\n";
  out += "\t.balign\t16\n";
  out += globl.empty() ? "# no global symbols" : globl;
  out += '\n';
  out += type.empty() ? "# no typed symbols" : type;
  out += '\n';
  static_assert(kFirstSourceLine == 8, "the header above is seven lines");

  // A symbol without a label of its own names the module's first word.
  std::string entry;
  for (const ModuleSymbol& s : m.symbols) {
    bool labelled = false;
    for (const Line& l : m.lines)
      for (const Label& lab : l.labels) labelled |= lab.name == s.name;
    if (!labelled) {
      if (!entry.empty()) entry += ' ';
      entry += s.name;
      entry += ':';
    }
  }

  uint32_t pc = address;
  for (const Line& l : m.lines) {
    const bool first_line = &l == &m.lines.front();
    // Appends the names that mark instrs[index], the first after `lead`, the others after a
    // space; tells whether there were any.
    auto labels_at = [&](std::size_t index, std::string_view lead) {
      bool any = false;
      auto name = [&](std::string_view n, bool colon) {
        out += any ? std::string_view(" ") : lead;
        out += n;
        if (colon) out += ':';
        any = true;
      };
      if (index == 0 && first_line && !entry.empty()) name(entry, false);
      for (const Label& lab : l.labels)
        if (lab.index == index) name(lab.name, true);
      return any;
    };
    const std::size_t line_start = out.size();
    for (std::size_t i = 0; i < l.instrs.size(); ++i) {
      if (i == 0) {
        labels_at(0, "");
        out += '\t';
      } else {
        out += "; ";
        if (labels_at(i, "")) out += ' ';
      }
      append_instr_source(out, m, l.instrs[i], pc);
      pc += 4;
    }
    labels_at(l.instrs.size(), l.instrs.empty() ? "" : "; ");
    if (!l.comment.empty()) {
      out += out.size() == line_start ? "# " : "\t# ";
      out += one_line(l.comment);
    }
    out += '\n';
  }
  out += sizes;
}

std::string module_source(const Module& m, uint32_t address, const std::string& title) {
  std::string out;
  append_module_source(out, m, address, title);
  return out;
}

}  // namespace bp::image
