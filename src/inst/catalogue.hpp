// The 36 test routines: number, instruction and family, and the link order of their modules.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace bp::inst {

struct Routine {
  int number;                 // test number k, the order in which the sequencer calls it
  std::string_view mnemonic;  // instruction under test (or transfer, for the delay-slot tests)
  bool delay_slot;            // one of the five delay-slot routines

  std::string base() const;    // "n16_beq_ds"
  std::string module() const;  // "inst/n16_beq_ds"
  std::string symbol() const;  // "n16_beq_ds_test"
};

// Indexed by number - 1.
extern const std::array<Routine, 36> kRoutines;
const Routine& routine(int number);

// Test numbers in the order their modules are placed in the image, after the start module.
extern const std::array<int, 36> kLinkOrder;

}  // namespace bp::inst
