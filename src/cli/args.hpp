// Command-line helpers shared by the subcommands: number parsing and the exit codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bp::cli {

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;       // unknown subcommand or option, bad argument
inline constexpr int kExitBadInput = 65;    // unreadable or malformed input file
inline constexpr int kExitInternal = 70;    // a fault of bootprobe itself
inline constexpr int kExitCantCreate = 73;  // output folder or file cannot be written

// A whole number in decimal or with a 0x prefix in hexadecimal, at most `max`.
std::optional<uint64_t> parse_number(std::string_view s, uint64_t max = UINT64_MAX);

}  // namespace bp::cli
