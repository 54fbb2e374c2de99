// The board page: where each of its six registers sits, the one layout the image, the reference
// board and the readers of its log share.
#pragma once

#include <cstdint>

namespace bp::object {

// Offsets in the page.
inline constexpr uint32_t kIndicatorOffset = 0x000;  // the routine being run
inline constexpr uint32_t kLamp1Offset = 0x004;
inline constexpr uint32_t kLamp2Offset = 0x008;
inline constexpr uint32_t kDisplayOffset = 0x010;  // the result word of each routine
inline constexpr uint32_t kFinishOffset = 0xFF0;   // written once, at the end of the run
inline constexpr uint32_t kSwitchOffset = 0xFF4;   // the fast-run switch, read only

}  // namespace bp::object
