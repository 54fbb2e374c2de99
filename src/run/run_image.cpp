// Load, run, report.
#include "run/run_image.hpp"

#include "core/elf_load.hpp"

namespace bp::run {

core::Result<Report> run_image(std::span<const uint8_t> elf, core::Options options) {
  auto image = core::load_elf(elf);
  if (!image) return core::Error{image.error()};
  core::Core core(image.value(), std::move(options));
  const core::Outcome outcome = core.run();
  return make_report(image.value(), outcome, core.board());
}

}  // namespace bp::run
