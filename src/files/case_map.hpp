// The image's case map, from the cases its modules recorded and the addresses layout gave them.
#pragma once

#include "image/layout.hpp"
#include "object/case_map.hpp"

namespace bp::files {

object::CaseMap case_map(const image::Linked& linked);

}  // namespace bp::files
