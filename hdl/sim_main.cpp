// Verilator main for the bench: runs it until $finish and exits with the board's status
// (0 pass, 1 fail, 2 no verdict, 3 no image); built with BP_COSIM, 4 when the core diverged from
// the reference core and 5 when the lock-step check had no image, whatever the board says.
// Built with tracing (sim.sh does), +dump=FILE writes the bench's waves as FST.
#include <memory>

#include "Vbp_bench.h"
#include "verilated.h"

#ifdef BP_COSIM
extern "C" int bp_dpi_state();
#endif

int main(int argc, char** argv) {
  const auto context = std::make_unique<VerilatedContext>();
  context->commandArgs(argc, argv);
#if VM_TRACE
  context->traceEverOn(true);  // for +dump=FILE, which the bench opens when asked
#endif
  const auto bench = std::make_unique<Vbp_bench>(context.get());
  while (!context->gotFinish()) {
    bench->eval();
    if (!bench->eventsPending()) break;
    context->time(bench->nextTimeSlot());
  }
  bench->final();
#ifdef BP_COSIM
  if (const int cosim = bp_dpi_state(); cosim != 0) return cosim < 0 ? 5 : 4;
#endif
  return context->gotFinish() ? bench->status : 2;
}
