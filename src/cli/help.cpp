// The help texts, laid out for an 80-column terminal.
#include "cli/help.hpp"

#include <algorithm>

#include "cli/commands.hpp"

namespace bp::cli {

namespace {

constexpr size_t kWidth = 80;

// "  NAME      meaning" rows, the meanings in one column.
struct Rows {
  std::ostream& out;
  size_t column;
  void row(std::string_view name, std::string_view meaning) {
    std::string head = "  " + std::string(name);
    head.resize(std::max(column, head.size() + 2), ' ');
    out << head << wrapped(meaning, kWidth, column, head.size()) << '\n';
  }
};

}  // namespace

std::string wrapped(std::string_view text, size_t width, size_t indent, size_t used) {
  std::string out;
  size_t line = used;  // columns taken on the current line
  bool first = true;   // no word yet on the current line
  size_t depth = 0, start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c == '[') ++depth;
    if (c == ']' && depth) --depth;
    if (c != ' ' || depth) continue;
    const std::string_view word = text.substr(start, i - start);
    start = i + 1;
    if (word.empty()) continue;
    if (!first && line + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      line = indent;
    } else if (!first) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
    first = false;
  }
  return out;
}

void write_help(std::ostream& out, const Command& c) {
  const std::string head = "usage: bootprobe " + std::string(c.name) + " ";
  out << wrapped("usage: " + synopsis(c), kWidth, head.size()) << "\n\n"
      << wrapped(c.description, kWidth, 0) << "\n";
  size_t column = std::string_view("  -h, --help").size();
  for (const Operand& a : c.operands) column = std::max(column, a.name.size() + 2);
  for (const Option& o : c.options) column = std::max(column, shown(o).size() + 2);
  Rows rows{out, column + 2};
  if (!c.operands.empty()) {
    out << "\nArguments:\n";
    for (const Operand& a : c.operands) rows.row(a.name, a.meaning);
  }
  out << "\nOptions:\n";
  for (const Option& o : c.options) rows.row(shown(o), o.meaning);
  rows.row("-h, --help", "print this help and exit");
  out << '\n' << wrapped(kOptionRule, kWidth, 0) << "\n\nExit codes:\n";
  Rows codes{out, 7};
  for (const Exit& e : c.exits) codes.row(std::to_string(e.code), e.meaning);
}

void write_overview(std::ostream& out) {
  out << "usage: bootprobe COMMAND [ARGUMENTS]\n"
         "       bootprobe help [COMMAND]\n"
         "       bootprobe --version\n\n"
      << wrapped("bootprobe: " + std::string(kToolSummary) + ".", kWidth, 0) << "\n\nCommands:\n";
  size_t column = 0;
  for (const Command* c : commands()) column = std::max(column, c->name.size() + 4);
  Rows rows{out, column + 2};
  for (const Command* c : commands()) rows.row(c->name, c->summary);
  out << '\n'
      << wrapped(
             "'bootprobe help COMMAND' or 'bootprobe COMMAND --help' gives a command's "
             "arguments, options and exit codes.",
             kWidth, 0)
      << '\n';
}

}  // namespace bp::cli
