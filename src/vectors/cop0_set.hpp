// Test vector sets of the coprocessor 0 routines: the Status words that mtc0 writes and mfc0
// reads back, the words written to Cause, and the status stacks that rfe pops.
#pragma once

#include <cstdint>
#include <vector>

namespace bp::vectors {

// Cause: only the software interrupt bits are written; the interrupt bits read back, the hardware
// ones 0 on a board whose interrupt inputs are quiet.

inline constexpr std::size_t kCop0Cases = 24;

// Laws of the Status words (`part` picks a further stream of routine `number`): BEV set, KUc
// clear, random CU3..CU0 and stack bits; the interrupt mask random while IEc is clear and 0
// while it is set, so that no interrupt input can be taken.
std::vector<uint32_t> status_words(uint64_t seed, int number, int part = 0);
// Words written to Cause: random words, of which every fourth has both software bits clear and
// every fourth both set.
std::vector<uint32_t> cause_words(uint64_t seed, int number);
// Status words for rfe: as status_words, but KUp clear too, so that the pop stays in kernel mode,
// and no interrupt mask.
std::vector<uint32_t> rfe_words(uint64_t seed, int number);

}  // namespace bp::vectors
