// Lookup of the board registers by offset.
#include "core/board.hpp"

namespace bp::core {

const BoardRegInfo* board_register(uint32_t offset) {
  for (const BoardRegInfo& r : kBoardRegs)
    if (r.offset == offset) return &r;
  return nullptr;
}

const BoardRegInfo& info(BoardReg reg) { return kBoardRegs[static_cast<size_t>(reg)]; }

}  // namespace bp::core
