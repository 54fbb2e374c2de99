// The six board registers the image talks to, at their offsets in the board page, and the record
// of one access to them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "object/board_page.hpp"

namespace bp::core {

enum class BoardReg : uint8_t { indicator, lamp1, lamp2, display, finish, fast_switch };

struct BoardRegInfo {
  BoardReg reg;
  uint32_t offset;  // in the board page
  std::string_view name;
  bool written;  // the image writes it; otherwise it only reads it
};

inline constexpr std::array<BoardRegInfo, 6> kBoardRegs = {{
    {BoardReg::indicator, object::kIndicatorOffset, "indicator", true},
    {BoardReg::lamp1, object::kLamp1Offset, "lamp1", true},
    {BoardReg::lamp2, object::kLamp2Offset, "lamp2", true},
    {BoardReg::display, object::kDisplayOffset, "display", true},
    {BoardReg::finish, object::kFinishOffset, "finish", true},
    {BoardReg::fast_switch, object::kSwitchOffset, "switch", false},
}};

// The register at this offset of the board page, if any.
const BoardRegInfo* board_register(uint32_t offset);
const BoardRegInfo& info(BoardReg reg);

struct BoardAccess {
  bool write = false;
  uint32_t address = 0;
  BoardReg reg = BoardReg::indicator;
  uint32_t value = 0;

  bool operator==(const BoardAccess&) const = default;
};

}  // namespace bp::core
