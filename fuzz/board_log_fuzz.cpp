// The board log reader of `bootprobe check` on arbitrary text, and the switch schedule it gives.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "object/build_options.hpp"
#include "run/board_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto log = bp::run::read_board_log(in, "log", bp::object::kDefaultBoard);
  if (log) (void)bp::run::switch_schedule(log.value());
  return 0;
}
