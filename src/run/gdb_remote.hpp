// The reference core as a target of the GDB remote serial protocol: the packets a debugger sends
// (registers, memory, breakpoints, step, continue) answered from a core running an image. The
// connection itself is the caller's: this takes the payload of each packet and gives the reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/core.hpp"

namespace bp::run {

// Registers in the order of gdb's MIPS layout without a target description: the 32 general
// registers, Status, LO, HI, BadVAddr, Cause and the pc. Those after (the floating-point unit's)
// read as unavailable.
inline constexpr unsigned kGdbRegisters = 38;
inline constexpr unsigned kGdbStatus = 32, kGdbLo = 33, kGdbHi = 34, kGdbBadVAddr = 35,
                          kGdbCause = 36, kGdbPc = 37;

// The payload of an 'O' packet that has the debugger print `text`.
std::string console_packet(std::string_view text);

class GdbTarget {
 public:
  // `interrupted` is asked now and then while the core runs, whether the debugger sent a break.
  GdbTarget(const core::Image& image, core::Options options,
            std::function<bool()> interrupted = {});

  // The reply to one packet's payload; console text for the debugger to show goes to `console`
  // before it (an 'O' packet each). `ended` is set when the session is over (kill, detach, or
  // the run finished and was reported as an exit).
  std::string answer(std::string_view packet, std::string& console);
  bool ended() const { return ended_; }

  const core::Core& core() const { return core_; }

 private:
  std::string stop_reply() const;
  std::string resume(bool step, std::string& console);
  std::string read_registers() const;
  std::optional<uint32_t> register_value(unsigned n) const;
  std::string read_memory(uint32_t address, uint32_t length) const;
  bool write_memory(uint32_t address, std::string_view hex);

  core::Core core_;
  std::function<bool()> interrupted_;
  uint64_t limit_;
  std::set<uint32_t> breakpoints_;
  bool finish_written_ = false;  // set by the board callback during a step
  uint32_t finish_value_ = 0;
  int signal_ = 5;  // the signal of the last stop, in gdb's numbering
  std::optional<core::End> end_;
  bool ended_ = false;
};

}  // namespace bp::run
