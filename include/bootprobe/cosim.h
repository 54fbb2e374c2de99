/* Lock-step co-simulation with the bootprobe reference core: a testbench reports each instruction
 * its core retires, and the reference core, stepping along, checks it, stopping at the first
 * divergence with the report of `bootprobe compare --image`. Plain C; link libbootprobe_cosim.a
 * and the C++ standard library (g++ does, or -lstdc++). */
#ifndef BOOTPROBE_COSIM_H
#define BOOTPROBE_COSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One reference core running one image. */
typedef struct bp_cosim bp_cosim;

/* What each check returns. */
enum {
  BP_COSIM_AGREE = 0,   /* the reference core did the same */
  BP_COSIM_DIVERGED = 1 /* it did not, now or at an earlier call; the report says where */
};

/* Loads the image (an ELF file, as `bootprobe build` writes image.elf) and resets the reference
 * core, whose fast-run switch reads `fast_switch` (1: the short delays, as the board's switch
 * reads). NULL when the image cannot be read or loaded, with the one-line reason in `error`
 * (when not NULL, cut to `error_size` bytes with its terminating NUL). */
bp_cosim* bp_cosim_open(const char* image_path, uint32_t fast_switch, char* error,
                        size_t error_size);

/* A retired instruction that wrote general register `reg` (1 to 31): `pc` is its virtual address,
 * `value` the new value, also when it is the value the register held. A write to register 0
 * checks nothing (the result is as it stands); a load whose write-back comes late is reported
 * with the pc of the load, before any later instruction. */
int bp_cosim_write(bp_cosim* c, uint32_t pc, unsigned reg, uint32_t value);

/* A retired sw: the virtual word address and the word stored (board registers included). */
int bp_cosim_store(bp_cosim* c, uint32_t pc, uint32_t address, uint32_t data);

/* A retired mult, multu, div or divu (HI, then LO), mthi or mtlo: the new value of HI or LO. */
enum { BP_COSIM_HI = 0, BP_COSIM_LO = 1 };
int bp_cosim_hilo(bp_cosim* c, uint32_t pc, unsigned which, uint32_t value);

/* A retired mtc0 or rfe: coprocessor 0 register `reg` (0 to 31) as mfc0 reads it afterwards. */
int bp_cosim_cp0(bp_cosim* c, uint32_t pc, unsigned reg, uint32_t value);

/* A retired store of any width (sb, sh, swl, swr, sw): the virtual word address, the word on the
 * bus and the byte enables (bit k for the byte at address + k; 0xF is bp_cosim_store). The bytes
 * outside the enables do not count. */
int bp_cosim_store_bytes(bp_cosim* c, uint32_t pc, uint32_t address, uint32_t data,
                         unsigned byte_enables);

/* A `which` other than HI and LO, a `reg` above 31, or enables of 0 or above 0xF are events
 * the reference core never makes: they diverge. */

/* The core's run is over (it reached the idle loop or the exception loop): DIVERGED when the
 * reference core still had an event to show. */
int bp_cosim_finish(bp_cosim* c);

/* The report: after a divergence the lines of `bootprobe compare --image` (the reference core as
 * GOLDEN, "core" as OTHER, events counted from 1), after an agreeing finish "traces agree: N
 * events", else empty. Valid until the next call with `c`. */
const char* bp_cosim_report(bp_cosim* c);

/* The events that agreed so far. */
uint64_t bp_cosim_events(const bp_cosim* c);

/* The reference core back to reset, for the next run of the testbench. */
void bp_cosim_reset(bp_cosim* c);

void bp_cosim_close(bp_cosim* c);

/* A NULL handle does nothing: every check returns DIVERGED, the report is empty and the events
 * 0. A closed handle is not to be used again. */

#ifdef __cplusplus
}
#endif

#endif /* BOOTPROBE_COSIM_H */
