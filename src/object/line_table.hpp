// Source positions of an image's code: the DWARF line-number programs of its .debug_line section
// (versions 2 to 5) read back into address ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "object/result.hpp"

namespace bp::object {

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

}  // namespace bp::object
