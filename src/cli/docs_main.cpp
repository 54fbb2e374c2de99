// bootprobe_docs: writes the man page and the bash completion at build time, and prints the
// README's tables, all from the commands' definitions.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/commands.hpp"
#include "cli/completion.hpp"
#include "cli/man_page.hpp"
#include "cli/readme_tables.hpp"

namespace {

// A file that is written whole or not at all.
int write_file(const std::string& path, void (*write)(std::ostream&)) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    write(out);
    out.close();
    if (out && std::rename(temporary.c_str(), path.c_str()) == 0) return 0;
  }
  std::remove(temporary.c_str());
  std::cerr << "bootprobe_docs: cannot write " << path << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "man" && argc == 3) return write_file(argv[2], bp::cli::write_man_page);
  if (what == "bash" && argc == 3) return write_file(argv[2], bp::cli::write_bash_completion);
  if (what == "readme" && argc == 2) {
    for (const bp::cli::Command* c : bp::cli::commands()) {
      std::cout << "### " << c->name << "\n\n";
      if (const std::string t = bp::cli::options_table(*c); !t.empty()) std::cout << t << '\n';
      std::cout << bp::cli::exits_table(*c) << '\n';
    }
    return 0;
  }
  std::cerr << "usage: bootprobe_docs man FILE | bash FILE | readme\n";
  return 64;
}
