// An image made ready for the reference core: boot memory as words and as predecoded slots, with
// the stop slots and the loops the core recognises marked, and the words the image puts in RAM.
// Built once, it is read-only and shared by any number of cores.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/image.hpp"
#include "core/slot.hpp"

namespace bp::core {

// Boot memory is a whole number of granules. Its words are kept as slots, from which they can be
// read back, up to the last word the image loads (or the reset block's stops, if further); zero
// words stand for the rest.
struct Program {
  uint32_t boot_bytes = 0;
  std::vector<Slot> slots;  // one per word from the start of boot memory
  std::vector<std::pair<uint32_t, uint32_t>> ram_init;  // (word index, word) loaded into RAM
  uint32_t idle = 0;                                    // test_finish, or its fixed address
  uint32_t board = object::kDefaultBoard;               // the page of the board registers
  std::vector<std::pair<uint32_t, uint32_t>> stopped;   // (word index, word) under a stop slot

  uint32_t word(uint32_t index) const;
};

std::shared_ptr<const Program> prepare(const Image& image);

// An instruction that can neither trap nor change any state: its result goes to $zero.
bool changes_nothing(const Slot& s);

// Marks the countdown loops and the branches to themselves among the slots.
void mark_loops(std::vector<Slot>& slots);

}  // namespace bp::core
