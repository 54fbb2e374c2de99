// The help texts, laid out for an 80-column terminal.
#include "cli/help.hpp"

#include <algorithm>

#include "cli/commands.hpp"
#include "run/output.hpp"

namespace bp::cli {

namespace {

// Lays out the help texts, wrapped for 80 columns. paragraph() splits a text with words_of() and
// has run::write_wrapped fill the lines, and Rows uses it for two-column lists. write_help and
// write_overview measure their names before printing the first row, so that the meanings line up.
constexpr size_t kWidth = 80;

// The words of `text`; a space within brackets does not part them, so that "[--limit N]" stays
// whole on a line of the synopsis.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  size_t depth = 0;
  for (char c : text) {
    if (c == '[') ++depth;
    // A stray ']' is ignored; taking one from a depth of 0 would wrap to a huge value and no later
    // space would part words.
    if (c == ']' && depth) --depth;
    if (c == ' ' && depth == 0) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word.
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no space after it. An unclosed '[' also ends here, with the rest of the text
  // as one word.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

void paragraph(std::ostream& out, std::string_view text, const std::string& first = "",
               const std::string& indent = "") {
  run::write_wrapped(out, words_of(text), first, indent, kWidth);
}

// "  NAME      meaning" rows, the meanings in one column.
struct Rows {
  std::ostream& out;
  size_t column;
  void row(std::string_view name, std::string_view meaning) {
    std::string head = "  " + std::string(name);
    // A name too long for the column still gets two spaces before its meaning; the following lines
    // keep to the column.
    head.resize(std::max(column, head.size() + 2), ' ');
    paragraph(out, meaning, head, std::string(column, ' '));
  }
};

}  // namespace

void write_help(std::ostream& out, const Command& c) {
  const std::string head = "usage: bootprobe " + std::string(c.name) + " ";
  // Later lines are indented by the width of the call itself, 21 for "usage: bootprobe run ", so
  // they start beneath the first argument.
  paragraph(out, synopsis(c), "usage: ", std::string(head.size(), ' '));
  out << '\n';
  paragraph(out, c.description);
  // The -h row is not among c.options, so its width is the starting minimum. The 2 added to each
  // name is the row's left margin.
  size_t column = std::string_view("  -h, --help").size();
  for (const Operand& a : c.operands) column = std::max(column, a.name.size() + 2);
  for (const Option& o : c.options) column = std::max(column, shown(o).size() + 2);
  Rows rows{out, column + 2};
  if (!c.operands.empty()) {
    out << "\nArguments:\n";
    for (const Operand& a : c.operands) rows.row(a.name, a.meaning);
  }
  out << "\nOptions:\n";
  for (const Option& o : c.options) rows.row(shown(o), meaning(o));
  rows.row("-h, --help", "print this help and exit");
  out << '\n';
  paragraph(out, kOptionRule);
  out << "\nExit codes:\n";
  // Codes are short, so the column is fixed: "  64" is padded from 4 characters to 7.
  Rows codes{out, 7};
  for (const Exit& e : c.exits) codes.row(std::to_string(e.code), e.meaning);
}

void write_overview(std::ostream& out) {
  out << "usage: bootprobe COMMAND [ARGUMENTS]\n"
         "       bootprobe help [COMMAND]\n"
         "       bootprobe --version\n\n";
  paragraph(out, "bootprobe: " + std::string(kToolSummary) + ".");
  out << "\nCommands:\n";
  size_t column = 0;
  // For a longest name of eight letters this gives 12 and a column of 14, leaving four spaces
  // after the name.
  for (const Command* c : commands()) column = std::max(column, c->name.size() + 4);
  Rows rows{out, column + 2};
  for (const Command* c : commands()) rows.row(c->name, c->summary);
  out << '\n';
  paragraph(out,
            "'bootprobe help COMMAND' or 'bootprobe COMMAND --help' gives a command's arguments, "
            "options and exit codes.");
}

}  // namespace bp::cli
