// Loading an image and running it on the reference core to its report, in one call.
#pragma once

#include <cstdint>
#include <span>

#include "core/core.hpp"
#include "object/result.hpp"
#include "run/instruction_log.hpp"
#include "run/report.hpp"
#include "run/trace.hpp"

namespace bp::run {

// With a trace writer every instruction is run one by one and traced; with a log writer each is
// also observed whole and logged.
Report run_loaded(const core::Image& image, core::Options options, TraceWriter* trace = nullptr,
                  LogWriter* log = nullptr);

Result<Report> run_image(std::span<const uint8_t> elf, core::Options options = {},
                         TraceWriter* trace = nullptr);

}  // namespace bp::run
