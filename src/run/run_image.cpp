// Load, run, report.
#include "run/run_image.hpp"

#include "core/image.hpp"
#include "core/step_loop.hpp"
#include "run/observe.hpp"

namespace bp::run {

namespace {

// The log, and the trace from the same records: an instruction writes registers or stores, in
// the order the trace gives them.
struct LogAndTrace {
  LogWriter& log;
  TraceWriter* trace;
  void operator()(const Observed& e) {
    log(e);
    if (!trace || !e.ran) return;
    for (uint8_t i = 0; i < e.writes; ++i) {
      const Observed::Write w = e.write[i];
      if (w.cp0)
        trace->cp0(e.pc, w.reg, w.value);
      else
        trace->reg(e.pc, w.reg, w.value);
    }
    if (e.access == Observed::Access::store) trace->store(e.pc, e.address, e.data, e.lanes);
  }
};

}  // namespace

Report run_loaded(const core::Image& image, core::Options options, TraceWriter* trace,
                  LogWriter* log) {
  core::Core core(image, std::move(options));
  core::Outcome outcome;
  if (log) {
    LogAndTrace sink{*log, trace};
    outcome = observe_run(core, sink);
  } else if (trace) {
    TracePolicy policy{*trace};
    outcome = core.run(policy);
  } else {
    outcome = core.run();
  }
  return make_report(image, outcome, core.board());
}

Result<Report> run_image(std::span<const uint8_t> elf, core::Options options, TraceWriter* trace) {
  auto image = core::load_elf(elf);
  if (!image) return Error{image.error()};
  return run_loaded(image.value(), std::move(options), trace);
}

}  // namespace bp::run
