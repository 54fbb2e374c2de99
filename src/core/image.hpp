// An executable placed on the board for the reference core: its loadable segments in boot memory
// or RAM, and its symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "object/build_options.hpp"
#include "object/elf_read.hpp"
#include "object/result.hpp"

namespace bp::core {

using object::Symbol;

enum class Region : uint8_t { boot, ram };

struct Segment : object::LoadSegment {
  // Where the segment lies on the board: the code at its address in boot memory, a RAM segment
  // stored behind the code at its load address in boot memory (it is never copied), any other
  // RAM segment in RAM.
  Region region = Region::boot;
  uint32_t offset = 0;  // from the start of the region
};

struct Program;

struct Image {
  uint32_t entry = 0;
  std::vector<Segment> segments;
  std::vector<object::Symbol> symbols;  // empty when the file has no symbol table
  uint32_t boot_bytes = 0;              // boot memory the segments need, in whole granules
  // How the image says it was built (its build note; the defaults without one): the page of its
  // board registers, and whether it suits a core with a load delay slot.
  object::BuildOptions built;
  // The image prepared for the core once (see core/program.hpp), for every core built from it to
  // share; empty until someone sets it, and to be set again after changing the segments.
  std::shared_ptr<const Program> prepared;

  const object::Symbol* find(std::string_view name) const;
};

// The executable read and each of its segments placed on the board, with the board page its note
// gives, or why it cannot be.
Result<Image> load_elf(std::span<const uint8_t> file);
// An image made of `segments` as an executable would hold them, placed the same way.
Result<Image> place_image(uint32_t entry, std::vector<object::LoadSegment> segments,
                          const object::BuildOptions& built);

}  // namespace bp::core
