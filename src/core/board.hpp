// The six board registers the image talks to, and the record of one access to them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace bp::core {

enum class BoardReg : uint8_t { indicator, lamp1, lamp2, display, finish, fast_switch };

struct BoardRegInfo {
  BoardReg reg;
  uint32_t address;
  std::string_view name;
  bool written;  // the image writes it; otherwise it only reads it
};

inline constexpr std::array<BoardRegInfo, 6> kBoardRegs = {{
    {BoardReg::indicator, 0xFFFFF000u, "indicator", true},
    {BoardReg::lamp1, 0xFFFFF004u, "lamp1", true},
    {BoardReg::lamp2, 0xFFFFF008u, "lamp2", true},
    {BoardReg::display, 0xFFFFF010u, "display", true},
    {BoardReg::finish, 0xFFFFFFF0u, "finish", true},
    {BoardReg::fast_switch, 0xFFFFFFF4u, "switch", false},
}};

inline constexpr uint32_t kBoardBase = 0xFFFFF000u;  // no memory lies at or above it

const BoardRegInfo* board_register(uint32_t address);
const BoardRegInfo& info(BoardReg reg);

struct BoardAccess {
  bool write = false;
  uint32_t address = 0;
  BoardReg reg = BoardReg::indicator;
  uint32_t value = 0;

  bool operator==(const BoardAccess&) const = default;
};

}  // namespace bp::core
