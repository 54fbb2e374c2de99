// Verilator main for the bench: runs it until $finish and exits with the board's status
// (0 pass, 1 fail, 2 no verdict, 3 no image).
#include <memory>

#include "Vbp_bench.h"
#include "verilated.h"

int main(int argc, char** argv) {
  const auto context = std::make_unique<VerilatedContext>();
  context->commandArgs(argc, argv);
  const auto bench = std::make_unique<Vbp_bench>(context.get());
  while (!context->gotFinish()) {
    bench->eval();
    if (!bench->eventsPending()) break;
    context->time(bench->nextTimeSlot());
  }
  bench->final();
  return context->gotFinish() ? bench->status : 2;
}
