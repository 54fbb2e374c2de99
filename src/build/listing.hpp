// The image listing: every word of the code in address order with its disassembly and the
// module and source line it comes from, for reading beside a waveform or a core's trace.
#pragma once

#include <cstdint>
#include <string>

#include "image/layout.hpp"

namespace bp::build {

// `linked.text` is the whole code section; the closing record stands at `record_address`.
std::string listing(const image::Linked& linked, uint32_t record_address, uint64_t seed);

}  // namespace bp::build
