// The reference core as the streams' oracle, the one place where the generator runs it: a block
// tried out on its own until nothing in it traps or divides by zero, and every block run in place
// for the values its compares expect.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/layout.hpp"
#include "image/module.hpp"
#include "object/build_options.hpp"

namespace bp::core {
struct Program;
class Core;
}  // namespace bp::core

namespace bp::stream {

// Tries blocks out on their own, on one core.
class Trial {
 public:
  explicit Trial(const object::BuildOptions& build);
  ~Trial();
  // Runs `block` (a module of a block's set-up and body alone) and replaces each add, addi or sub
  // that overflows by addu, addiu or subu, and each div or divu by zero (or of the most negative
  // number by -1) by mult or multu, until a run takes none of them. The block's control flow and
  // the values such instructions see do not depend on where it is placed, so once is enough.
  void make_safe(image::Module& block);

 private:
  const object::BuildOptions& build_;
  std::unique_ptr<core::Core> core_;
};

// Where a block's parts start in the linked image.
struct BlockSpan {
  uint32_t start = 0;      // the set-up
  uint32_t body_end = 0;   // the first word behind the body
  uint32_t sum_start = 0;  // the checksum of the window
  uint32_t sum_end = 0;    // the first word behind it
};

// What a block leaves: the general registers and HI and LO at the end of its body, and the
// checksum of its window, as the reference core computes them.
struct BlockValues {
  std::array<uint32_t, 32> regs{};
  uint32_t hi = 0, lo = 0, sum = 0;
};

class Oracle {
 public:
  // The linked image's words, made ready once for the core.
  Oracle(const image::Linked& linked, const object::BuildOptions& build);
  ~Oracle();
  // Each block run in place on a core of its own; callable from several threads at once.
  std::vector<BlockValues> run(std::span<const BlockSpan> blocks) const;

 private:
  std::shared_ptr<const core::Program> program_;
};

}  // namespace bp::stream
