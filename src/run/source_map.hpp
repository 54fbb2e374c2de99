// What the image says about an address of its code: the source line from its line table, the
// routine or label from its symbols, the instruction from its words; the symbols stand in for an
// image that carries no line table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "object/case_map.hpp"
#include "object/line_table.hpp"

namespace bp::run {

using object::SourceLine;

// Where an address lies: its source line when the table covers it, and the symbol that holds it
// with the offset into it.
struct Place {
  std::optional<SourceLine> source;
  std::string_view symbol;  // empty when no symbol lies at or below the address
  uint32_t offset = 0;

  // "src/inst/n8_slt.S:12", else "n8_slt_test+0x2c", else the bare address.
  std::string text(uint32_t address) const;
};

// What the image says about an address of its code. The image must outlive the map.
class SourceMap {
 public:
  SourceMap(const core::Image& image, object::LineTable table,
            std::optional<object::CaseMap> cases = std::nullopt);
  Place place(uint32_t address) const;
  // The innermost sized symbol that holds the address (a routine), else the nearest label at or
  // below it.
  const object::Symbol* symbol_at(uint32_t address) const;
  // The nearest label (a symbol without size) at or below the address.
  const object::Symbol* label_below(uint32_t address) const;
  // A symbol whose value is the address, as a branch target is named.
  const object::Symbol* label_at(uint32_t address) const;
  const object::LineTable& table() const { return table_; }
  // The image's case map; null for an image without one.
  const object::CaseMap* cases() const { return cases_ ? &*cases_ : nullptr; }
  // The routine number of the code at the address: from the case map, else from the name of the
  // routine symbol that holds it; 0 outside the routines.
  uint32_t routine_number_at(uint32_t address) const;

  // The word the image loads at a word-aligned address.
  std::optional<uint32_t> word(uint32_t address) const;
  // The instruction there as text, "slt $v0,$t0,$t1", a branch or jump target by its label.
  std::string instruction(uint32_t address) const;

 private:
  const core::Image& image_;
  std::vector<const object::Symbol*> symbols_;  // those that can hold code, by address
  object::LineTable table_;
  std::optional<object::CaseMap> cases_;
};

}  // namespace bp::run
