// Markdown tables: an option or exit code a row, its meaning beside it.
#include "cli/readme_tables.hpp"

namespace bp::cli {

namespace {

std::string cell(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == '|') s += '\\';
    s += c;
  }
  return s;
}

}  // namespace

std::string options_table(const Command& c) {
  if (c.options.empty()) return {};
  std::string s = "| option | meaning |\n|---|---|\n";
  for (const Option& o : c.options) s += "| `" + shown(o) + "` | " + cell(meaning(o)) + " |\n";
  return s;
}

std::string exits_table(const Command& c) {
  std::string s = "| exit | meaning |\n|---|---|\n";
  for (const Exit& e : c.exits)
    s += "| " + std::to_string(e.code) + " | " + cell(e.meaning) + " |\n";
  return s;
}

}  // namespace bp::cli
