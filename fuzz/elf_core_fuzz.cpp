// The ELF loader on arbitrary bytes; whatever it accepts runs on the reference core for a few
// thousand instructions, and its report goes through the diagnosis as a failing run's would.
#include <cstddef>
#include <cstdint>

#include "core/core.hpp"
#include "core/image.hpp"
#include "run/diagnose.hpp"
#include "run/report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bp;
  const std::span<const uint8_t> bytes(data, size);
  auto image = core::load_elf(bytes);
  if (!image) return 0;
  core::Options options;
  options.limit = 5000;
  options.board_limit = 64;
  core::Core c(image.value(), options);
  const core::Outcome outcome = c.run();
  const run::Report report = run::make_report(image.value(), outcome, c.board());
  run::diagnose(image.value(), bytes, options, report);
  return 0;
}
