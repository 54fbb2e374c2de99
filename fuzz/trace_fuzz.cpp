// The trace reader and the comparison of `compare` on arbitrary text: the input is split at its
// first NUL byte (or in the middle) into a golden and another trace.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "run/compare.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bp::run;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  if (cut == std::string::npos) cut = size / 2;
  std::istringstream golden(input.substr(0, cut));
  std::istringstream other(cut < size ? input.substr(cut + 1) : std::string());
  // No limit of differences, so that realignment runs over everything that differs.
  CompareOptions options;
  options.max_differences = 0;
  auto c = compare_traces({golden, "golden"}, {other, "other"}, options);
  if (!c) return 0;
  std::ostringstream out;
  write_comparison(out, c.value(), "golden", "other", nullptr, true);
  return 0;
}
