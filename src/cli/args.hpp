// The command-line parser every command shares, driven by the command's definition, and the exit
// codes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "object/result.hpp"

namespace bp::cli {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;        // unknown command or option, bad argument
inline constexpr int kExitBadInput = 65;     // unreadable or malformed input file
inline constexpr int kExitUnavailable = 69;  // a service the command needs is not to be had
inline constexpr int kExitInternal = 70;     // a fault of bootprobe itself
inline constexpr int kExitCantCreate = 73;   // output folder or file cannot be written

// A whole number in decimal or, with a 0x prefix, in hexadecimal, from `min` to `max`; or why
// not: "--seed takes a whole number, not '12x'", "--seed 1e99 is out of range ...".
Result<uint64_t> parse_number(std::string_view option, std::string_view word, uint64_t min,
                              uint64_t max);

// The words after the command's name, checked against its definition.
class Args {
 public:
  bool help = false;                  // -h or --help was given: nothing else counts
  std::vector<std::string> operands;  // as many as the command has (more of a repeatable last)
  // The options in the command's own fields: each given one's value, the default of each other.
  // `Fields` is the struct the command's options are bound to; another throws std::logic_error,
  // a fault of bootprobe's own code that any run of the command shows.
  template <class Fields>
  Fields fields() const {
    Fields f{};
    bind(&kFieldsTag<Fields>, &f);
    return f;
  }

 private:
  friend Result<Args> parse_args(const Command&, const std::vector<std::string>&);
  struct Given {
    const Option* option;
    std::string text;
    uint64_t number = 0;
  };
  bool given(const Option& o) const;
  void bind(const void* owner, void* fields) const;
  const Command* command_ = nullptr;
  std::vector<Given> given_;
};

// The first problem with `words`, as a one-line reason, or what they say. Help wins over any
// problem, so that `bootprobe run --bogus --help` still helps.
Result<Args> parse_args(const Command& command, const std::vector<std::string>& words);

// "bootprobe CMD: PROBLEM" and the synopsis, on `err`; returns kExitUsage.
int usage_error(const Command& command, std::ostream& err, std::string_view problem);

}  // namespace bp::cli
