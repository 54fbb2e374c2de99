// Load, run, report.
#include "run/run_image.hpp"

#include "core/image.hpp"
#include "core/step_loop.hpp"

namespace bp::run {

Report run_loaded(const core::Image& image, core::Options options, TraceWriter* trace) {
  core::Core core(image, std::move(options));
  core::Outcome outcome;
  if (trace) {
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
