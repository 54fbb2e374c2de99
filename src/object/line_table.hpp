// Source positions of an image's code: the DWARF line-number programs of its .debug_line section
// (versions 2 to 5) read back into address ranges, with its symbols standing in for an image
// that carries no line table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/elf_load.hpp"
#include "core/result.hpp"

namespace bp::core {

struct SourceLine {
  std::string_view file;  // as the table names it, with its include directory when it has one
  uint32_t line = 0;
};

class LineTable {
 public:
  // One row of a line program: the code from `address` up to `end` belongs to `line` of file
  // number `file` of files().
  struct Range {
    uint32_t address = 0;
    uint32_t end = 0;
    uint32_t file = 0;
    uint32_t line = 0;
  };

  std::optional<SourceLine> find(uint32_t address) const;
  bool empty() const { return ranges_.empty(); }
  const std::vector<Range>& ranges() const { return ranges_; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  friend class LineProgramReader;
  std::vector<std::string> files_{""};  // file 0 stands for a file number a program lacks
  std::vector<Range> ranges_;           // ascending addresses
};

// The string sections a version 5 unit may name its directories and files from. A name whose
// offset lies outside its section, or in a section not given, refuses the table.
struct LineStrings {
  std::span<const uint8_t> line_str;  // .debug_line_str
  std::span<const uint8_t> str;       // .debug_str
};

// Every unit of a .debug_line section; an empty section gives an empty table.
Result<LineTable> read_line_table(std::span<const uint8_t> debug_line, LineStrings strings = {});
// The line table of an ELF file, its string sections included; an empty table when it has no
// .debug_line section.
Result<LineTable> line_table_of_elf(std::span<const uint8_t> elf);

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
  SourceMap(const Image& image, LineTable table);
  Place place(uint32_t address) const;
  // The innermost sized symbol that holds the address (a routine), else the nearest label at or
  // below it.
  const Symbol* symbol_at(uint32_t address) const;
  // The nearest label (a symbol without size) at or below the address.
  const Symbol* label_below(uint32_t address) const;
  // A symbol whose value is the address, as a branch target is named.
  const Symbol* label_at(uint32_t address) const;
  const LineTable& table() const { return table_; }

  // The word the image loads at a word-aligned address.
  std::optional<uint32_t> word(uint32_t address) const;
  // The instruction there as text, "slt $v0,$t0,$t1", a branch or jump target by its label.
  std::string instruction(uint32_t address) const;

 private:
  const Image& image_;
  std::vector<const Symbol*> symbols_;  // those that can hold code, by address
  LineTable table_;
};

}  // namespace bp::core
