// The options an image is built with, spelled as the build command takes them: one definition for
// the build that follows them and records them in the image, and for the run that reads them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "object/result.hpp"

namespace bp::object {

inline constexpr uint64_t kDefaultSeed = 1;
// The page of the six board registers when the build is not told otherwise: kseg2, which a core
// must pass through untranslated.
inline constexpr uint32_t kDefaultBoard = 0xFFFFF000u;
inline constexpr uint32_t kBoardPageBytes = 0x1000;
// The highest routine number there can be: a result display word carries it in its top byte.
inline constexpr int kMaxTestNumber = 255;

struct BuildOptions {
  uint64_t seed = kDefaultSeed;  // the random test vectors
  uint32_t board = kDefaultBoard;
  bool load_delay = false;        // no instruction uses a register the one before it loaded
  std::optional<uint32_t> cases;  // at most this many cases in every routine; none: all
  // The routines by test number, ascending, each once; none: the default image's.
  std::optional<std::vector<int>> tests;
  uint32_t stream = 0;  // hazard-stream blocks behind the routines
  // The mnemonics the blocks draw from, comma-separated in table order; none: the default draw.
  std::optional<std::string> stream_ops;

  bool operator==(const BuildOptions&) const = default;
  bool is_default() const { return *this == BuildOptions{}; }
};

// The default options but for the seed.
inline BuildOptions with_seed(uint64_t seed) {
  BuildOptions o;
  o.seed = seed;
  return o;
}

// The options as build flags, each in a fixed order and spelling: "--seed 1" for the default,
// "--seed 7 --board 0xbffff000 --load-delay --cases 4 --tests 1-36,40 --stream 8 --stream-ops
// addu,lw" with every option given.
std::string build_flags(const BuildOptions& o);
// Flags as build_flags writes them (and the seed in hex too); an option left out keeps its default.
// A routine number past kMaxTestNumber is refused before any is taken.
Result<BuildOptions> parse_build_flags(std::string_view flags);

// Test numbers as the shortest list of numbers and ranges that gives them again: "1-36,40,62-66";
// and such a list read back (numbers and ranges only, ascending, each once, 1 to kMaxTestNumber).
std::string number_list(const std::vector<int>& ascending);
Result<std::vector<int>> parse_number_list(std::string_view list);

// Why `page` cannot hold the board registers of an image whose boot memory holds `boot_bytes`
// from the reset vector: not 4 KiB-aligned, not in kseg1 or kseg2, or in kseg1 over the RAM window
// (the 1 MiB at physical 0) or over that boot memory. Nothing when it can.
std::optional<std::string> board_problem(uint32_t page, uint32_t boot_bytes);

}  // namespace bp::object
