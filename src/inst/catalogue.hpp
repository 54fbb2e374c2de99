// The test routines: number, instruction and kind, whether they need the exception handler, and
// the link order of their modules.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace bp::inst {

// What a routine tests of its instruction, which also gives its module name a suffix.
enum class Kind : uint8_t {
  plain,          // the instruction's results: n8_slt
  delay_slot,     // instructions in the delay slot of the transfer: n16_beq_ds
  overflow,       // the Integer Overflow trap: n67_add_ov
  address_error,  // the address error of a misaligned access or fetch: n70_lw_ade
  reserved,       // reserved instruction words: n76_reserved
};

struct Routine {
  int number;                 // test number k, the order in which the sequencer calls it
  std::string_view mnemonic;  // instruction under test (or transfer, for the delay-slot tests)
  Kind kind;
  bool handler;  // takes exceptions on purpose: the image carries the exception handler

  std::string base() const;    // "n16_beq_ds"
  std::string module() const;  // "inst/n16_beq_ds"
  std::string symbol() const;  // "n16_beq_ds_test"
  std::string title() const;   // "the delay slot of beq"
};

// Routines 1 to 36 make the default image; the others follow them.
inline constexpr int kDefaultRoutines = 36;
inline constexpr int kRoutineCount = 76;

// Indexed by number - 1.
extern const std::array<Routine, kRoutineCount> kRoutines;
const Routine& routine(int number);

// The default image's test numbers in the order their modules are placed, after the start
// module; the later routines are placed behind them in test-number order.
extern const std::array<int, kDefaultRoutines> kLinkOrder;

}  // namespace bp::inst
