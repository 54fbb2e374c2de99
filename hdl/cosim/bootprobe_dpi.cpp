// DPI-C functions over the lock-step co-simulation API for a SystemVerilog testbench (declared
// in bootprobe_cosim.svh): one reference core per simulation, whose report is printed once.
// Build with the simulator's C++ compiler, -I bootprobe's include folder, and link
// libbootprobe_cosim.a.
#include <cstdio>

#include "bootprobe/cosim.h"

namespace {

bp_cosim* cosim = nullptr;
bool reported = false;

int checked(int status) {
  if (status == BP_COSIM_DIVERGED && !reported) {
    reported = true;
    std::fputs(bp_cosim_report(cosim), stdout);
    std::fflush(stdout);
  }
  return status;
}

}  // namespace

extern "C" {

int bp_dpi_open(const char* image, unsigned fast_switch) {
  if (cosim) bp_cosim_close(cosim);
  char why[512];
  cosim = bp_cosim_open(image, fast_switch, why, sizeof why);
  reported = false;
  if (!cosim) {
    std::printf("bootprobe cosim: %s\n", why);
    std::fflush(stdout);
    return -1;
  }
  return 0;
}

int bp_dpi_write(unsigned pc, unsigned rd, unsigned value) {
  return cosim ? checked(bp_cosim_write(cosim, pc, rd, value)) : -1;
}

int bp_dpi_store(unsigned pc, unsigned addr, unsigned data) {
  return cosim ? checked(bp_cosim_store(cosim, pc, addr, data)) : -1;
}

int bp_dpi_store_bytes(unsigned pc, unsigned addr, unsigned data, unsigned byte_enables) {
  return cosim ? checked(bp_cosim_store_bytes(cosim, pc, addr, data, byte_enables)) : -1;
}

int bp_dpi_hilo(unsigned pc, unsigned which, unsigned value) {
  return cosim ? checked(bp_cosim_hilo(cosim, pc, which, value)) : -1;
}

int bp_dpi_cp0(unsigned pc, unsigned reg, unsigned value) {
  return cosim ? checked(bp_cosim_cp0(cosim, pc, reg, value)) : -1;
}

int bp_dpi_finish() {
  if (!cosim) return -1;
  const int status = bp_cosim_finish(cosim);
  if (status == BP_COSIM_AGREE) {
    std::fputs(bp_cosim_report(cosim), stdout);
    std::fflush(stdout);
  }
  return checked(status);
}

// For the simulator's main: -1 no image open, 1 diverged (or the finish found events left), 0
// agreeing so far.
int bp_dpi_state() { return !cosim ? -1 : reported ? 1 : 0; }

void bp_dpi_close() {
  if (cosim) bp_cosim_close(cosim);
  cosim = nullptr;
}

}  // extern "C"
