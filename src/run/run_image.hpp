// Loading an image and running it on the reference core to its report, in one call.
#pragma once

#include <cstdint>
#include <span>

#include "core/core.hpp"
#include "core/result.hpp"
#include "run/report.hpp"

namespace bp::run {

core::Result<Report> run_image(std::span<const uint8_t> elf, core::Options options = {});

}  // namespace bp::run
