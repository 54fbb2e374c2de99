// Bash completion: commands, each command's options, and what an option's value can be (a
// folder, a file, a fault model's name) from the definitions and the core's own list of faults.
#include "cli/completion.hpp"

#include <string>

#include "cli/commands.hpp"
#include "core/fault.hpp"

namespace bp::cli {

namespace {

// Candidates from a word list; a command's and an option's names never need quoting.
std::string words(const std::string& list) {
  return "mapfile -t COMPREPLY < <(compgen -W '" + list + "' -- \"$cur\")";
}
constexpr std::string_view kFiles = "mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")";
constexpr std::string_view kFolders = "mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")";

// The names, a space between each two.
template <class Range, class Name>
std::string joined(const Range& items, Name name) {
  std::string s;
  for (const auto& item : items) s.append(s.empty() ? "" : " ").append(name(item));
  return s;
}
std::string command_names() {
  return joined(commands(), [](const Command* c) { return c->name; });
}
std::string fault_names() {
  return joined(core::fault_models(), [](const core::FaultModel& m) { return m.name; });
}

}  // namespace

void write_bash_completion(std::ostream& out) {
  out << "# bash completion for bootprobe; written from the definitions of its commands.\n"
         "_bootprobe() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  COMPREPLY=()\n"
         "  if ((COMP_CWORD == 1)); then\n"
         "    "
      << words(command_names() + " help --help --version")
      << "\n"
         "    return\n"
         "  fi\n"
         "  local command=${COMP_WORDS[1]}\n"
         "  if [[ $command == help ]]; then\n"
         "    ((COMP_CWORD == 2)) && "
      << words(command_names())
      << "\n"
         "    return\n"
         "  fi\n"
         "  case \"$command $prev\" in\n";
  // The value of an option just typed.
  for (const Command* c : commands())
    for (const Option& o : c->options) {
      if (o.value == Value::none) continue;
      out << "    '" << c->name << ' ' << o.name << "') ";
      switch (o.value) {
        case Value::folder: out << kFolders; break;
        case Value::file: out << kFiles; break;
        case Value::fault: out << words(fault_names()); break;
        case Value::number:
        case Value::text:
        case Value::none: out << ":"; break;
      }
      out << "; return ;;\n";
    }
  out << "  esac\n"
         "  case \"$command $cur\" in\n";
  for (const Command* c : commands()) {
    std::string options;
    for (const Option& o : c->options) options += std::string(o.name) + ' ';
    out << "    '" << c->name << " -'*) " << words(options + "--help") << "; return ;;\n";
  }
  out << "  esac\n"
         "  case $command in\n";
  for (const Command* c : commands())
    if (!c->operands.empty()) out << "    " << c->name << ") " << kFiles << " ;;\n";
  out << "  esac\n"
         "}\n"
         "complete -o filenames -F _bootprobe bootprobe\n";
}

}  // namespace bp::cli
