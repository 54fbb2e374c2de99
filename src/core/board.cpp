// Lookup of the board registers by address.
#include "core/board.hpp"

namespace bp::core {

const BoardRegInfo* board_register(uint32_t address) {
  for (const BoardRegInfo& r : kBoardRegs)
    if (r.address == address) return &r;
  return nullptr;
}

const BoardRegInfo& info(BoardReg reg) { return kBoardRegs[static_cast<size_t>(reg)]; }

}  // namespace bp::core
