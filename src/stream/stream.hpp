// Hazard-stream routines: `bootprobe build --stream N` places N blocks of random instructions
// behind the catalogue's routines, kBlocksPerRoutine blocks to a routine, each block a case that
// compares every register it wrote, HI, LO and a checksum of its window with the values the
// reference core left when the image was built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/layout.hpp"
#include "image/module.hpp"
#include "object/build_options.hpp"
#include "stream/oracle.hpp"

namespace bp::stream {

inline constexpr int kBlocksPerRoutine = 8;
// The result word carries the test number in its top 8 bits.
inline constexpr int kLastTestNumber = object::kMaxTestNumber;

// The first stream routine's number: the one after the catalogue's last routine.
int first_routine();
// The most blocks an image can hold.
uint32_t max_blocks();
// The stream routines' numbers of a build, ascending.
std::vector<int> stream_numbers(const object::BuildOptions& build);
std::string routine_symbol(int number);  // "n77_stream_test"

// Why the stream options of `build` cannot be built: too many blocks, or a --stream-ops list that
// does not read. Nothing when they can.
std::optional<std::string> stream_problem(const object::BuildOptions& build);

// The value a compare of a block expects, filled in once the block has run in place: the upper
// half by a lui (in the delay slot of the compare before, in a chain of them), the lower by an ori.
enum class Value : uint8_t { reg, hi, lo, sum };
struct Half {
  std::size_t line = 0, index = 0;  // the instruction's source line in the module, and place
};
struct Compare {
  Half upper, lower;
  Value value = Value::reg;
  uint8_t reg = 0;  // the register compared, for Value::reg
  // Its check in the module's case map, whose expected value is filled in with the words'.
  std::size_t case_index = 0, check_index = 0;
};
struct Block {
  std::size_t start_line = 0, body_end_line = 0, sum_line = 0, sum_end_line = 0;
  std::vector<Compare> compares;
};

// A stream routine, its compares not yet filled in, and where its blocks are.
struct StreamModule {
  image::Module module;
  std::vector<Block> blocks;
};
StreamModule stream_module(const object::BuildOptions& build, int number);

// Runs the blocks of stream routine `m`, placed by `p` in an image the oracle holds, and writes the
// values they leave into their compares; the module is then to be completed again.
void fill_in(image::Module& m, const image::Placement& p, const std::vector<Block>& blocks,
             const Oracle& oracle);

}  // namespace bp::stream
