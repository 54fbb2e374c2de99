// What a command is to its user: usage, arguments, options with their meanings, exit codes. The
// argument parser, the --help text, the man page, the bash completion and the README's tables are
// all read from these records, so that none of them can drift from another.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bp::cli {

// What an option's value is, for checking it and for completing it; `text` is a word of the
// command's own form, which the command checks.
enum class Value { none, number, file, folder, fault, text };

struct Option {
  std::string_view name = {};         // "--seed"
  std::string_view placeholder = {};  // "N"; empty for an option without a value
  Value value = Value::none;
  std::string_view meaning = {};
  bool repeatable = false;
  uint64_t min = 0, max = UINT64_MAX;  // the range of a number
};

struct Operand {
  std::string_view name;  // "IMAGE"
  std::string_view meaning;
  bool repeatable = false;  // the last operand only: one or more ("WORD...")
};

struct Exit {
  int code;
  std::string_view meaning;
};

struct Command {
  std::string_view name;
  std::string_view summary = {};      // a line of the command list, lower case, no full stop
  std::string_view description = {};  // the paragraph of its help
  std::span<const Operand> operands = {};
  std::span<const Option> options = {};
  std::span<const Exit> exits = {};
};

// "bootprobe run IMAGE [--switch V] ... [--fault NAME]... [--trace FILE]"
std::string synopsis(const Command& c);
// "IMAGE", "--switch V": an operand or option as the synopsis and the tables show it.
std::string shown(const Option& o);

// Every option takes its value as the next word or after "=", and may be given once unless it is
// repeatable; "--" ends the options. Said in the help, the man page and the README alike.
inline constexpr std::string_view kOptionRule =
    "An option's value is the next word or follows '=' (--limit=1000). An option may be given "
    "only once, except one marked repeatable; giving it again is a usage error. '--' ends the "
    "options.";

}  // namespace bp::cli
