// The man page in the man macros of roff: a section per command with its options and exit codes.
#include "cli/man_page.hpp"

#include <string>
#include <string_view>

#include "cli/commands.hpp"

namespace bp::cli {

namespace {

// Text as roff prints it: backslashes and hyphens escaped (a hyphen is a minus sign, which a
// reader copies as the option's dash), and never read as a request at the start of a line.
std::string roff(std::string_view text) {
  std::string s = "\\&";
  for (char c : text) {
    if (c == '\\')
      s += "\\e";
    else if (c == '-')
      s += "\\-";
    else
      s += c;
  }
  return s;
}

std::string in_font(char font, std::string_view text) {
  std::string s = "\\f";
  s.append(1, font).append(roff(text)).append("\\fR");
  return s;
}
std::string bold(std::string_view s) { return in_font('B', s); }
std::string italic(std::string_view s) { return in_font('I', s); }

// "\fB--seed\fR \fIN\fR"
std::string option_tag(const Option& o) {
  std::string s = bold(o.name);
  if (!o.placeholder.empty()) s.append(" ").append(italic(o.placeholder));
  return s;
}

void tagged(std::ostream& out, const std::string& tag, std::string_view text) {
  out << ".TP\n" << tag << '\n' << roff(text) << '\n';
}

void write_command(std::ostream& out, const Command& c) {
  out << ".SS " << c.name << '\n'
      << ".nf\n"
      << roff(synopsis(c)) << "\n.fi\n.PP\n"
      << roff(c.description) << '\n';
  if (!c.operands.empty()) {
    out << ".PP\nArguments:\n";
    for (const Operand& a : c.operands) tagged(out, italic(a.name), a.meaning);
  }
  if (!c.options.empty()) {
    out << ".PP\nOptions:\n";
    for (const Option& o : c.options) tagged(out, option_tag(o), meaning(o));
  }
  out << ".PP\nExit status:\n";
  for (const Exit& e : c.exits) tagged(out, bold(std::to_string(e.code)), e.meaning);
}

}  // namespace

void write_man_page(std::ostream& out) {
  out << ".TH BOOTPROBE 1 \"\" \"" << version_line() << "\" \"User Commands\"\n"
      << ".SH NAME\nbootprobe \\- " << roff(kToolSummary) << "\n.SH SYNOPSIS\n.nf\n";
  for (const Command* c : commands()) out << roff(synopsis(*c)) << '\n';
  out << roff("bootprobe help [COMMAND]") << '\n'
      << roff("bootprobe --version") << "\n.fi\n.SH DESCRIPTION\n"
      << roff(
             "bootprobe writes a self-checking boot test image for MIPS-I processor cores of the "
             "R3000 class, little-endian: the first program a new core runs, from the reset "
             "vector 0xBFC00000, reporting routine by routine through six board registers. It "
             "also runs the image on its own reference core, so that what a correct core does "
             "can be compared with what yours does.")
      << '\n'
      << ".SH COMMANDS\n";
  for (const Command* c : commands()) write_command(out, *c);
  out << ".SH OPTIONS\n";
  tagged(out, bold("-h").append(", ").append(bold("--help")),
         "print the help of the command, or without a command the list of commands, and exit");
  tagged(out, bold("--version"), "print the version and exit");
  out << ".PP\n" << roff(kOptionRule) << '\n';
}

}  // namespace bp::cli
