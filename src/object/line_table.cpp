// The DWARF 2 to 5 line-number state machine over untrusted bytes: every length is checked
// against what its unit holds, every name offset against its string section, and a program that
// runs off its unit is an error.
#include "object/line_table.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "object/dwarf_records.hpp"
#include "object/elf_sections.hpp"

namespace bp::object {

namespace {

using namespace dwarf;

// A number is kept, a name looked up, anything else only stepped over. Names by string index
// would need the unit's string offsets from .debug_info: they are stepped over, never a path.
enum class FormKind : uint8_t { unknown, number, name, skipped };

FormKind kind_of(uint64_t form) {
  switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata: return FormKind::number;
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_line_strp: return FormKind::name;
    case DW_FORM_data16:
    case DW_FORM_block:
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4: return FormKind::skipped;
    default: return FormKind::unknown;
  }
}

std::string hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

constexpr uint32_t kDwarf64 = 0xFFFFFFFFu, kReservedLengths = 0xFFFFFFF0u;

struct Header : LineProgramHeader {
  uint16_t version = 0;
  unsigned offset_size = 4;       // of a name's offset into its string section
  std::vector<std::string> dirs;  // those a file names by number 1 and up
};

// One field of an entry format, and what an entry's fields gave.
struct EntryFormat {
  uint64_t type = 0, form = 0;
};
struct Entry {
  std::string_view path;
  uint64_t dir = 0;
};

}  // namespace

// Reads one unit after another into the table; holds the unit's file numbering.
class LineProgramReader {
 public:
  LineProgramReader(LineTable& t, LineStrings strings) : t_(t), strings_(strings) {
    for (size_t i = 0; i < t_.files_.size(); ++i)
      file_numbers_.emplace(t_.files_[i], static_cast<uint32_t>(i));
  }

  // Units may come in any order; lookups want the ranges by address.
  void finish() {
    std::stable_sort(
        t_.ranges_.begin(), t_.ranges_.end(),
        [](const LineTable::Range& a, const LineTable::Range& b) { return a.address < b.address; });
  }

  std::optional<std::string> unit(ByteCursor& section) {
    const uint64_t at = section.pos();
    uint64_t length = section.u32();
    unsigned offset_size = 4;
    if (length == kDwarf64) {
      length = section.u64();
      offset_size = 8;
    } else if (length >= kReservedLengths) {
      return where(at) + "reserved unit length";
    }
    if (!section.ok()) return where(at) + "truncated unit length";
    ByteCursor u = section.sub(length);
    if (!section.ok()) return where(at) + "unit length past the end of the section";

    Header h;
    h.version = u.u16();
    if (!u.ok()) return where(at) + "truncated line table header";
    if (h.version < 2 || h.version > 5)
      return where(at) + "unsupported line table version " + std::to_string(h.version);
    h.offset_size = offset_size;
    if (h.version >= 5) {
      const uint8_t address_size = u.u8();
      u.u8();  // segment selector size: the core's addresses have no segments
      if (!u.ok()) return where(at) + "truncated line table header";
      if (address_size == 0 || address_size > 8)
        return where(at) + "address size of " + std::to_string(address_size);
    }
    const uint64_t header_length = offset_size == 8 ? u.u64() : u.u32();
    ByteCursor hc = u.sub(header_length);
    if (!u.ok()) return where(at) + "header length past the end of the unit";
    if (auto why = header(hc, h)) return where(at) + *why;
    return program(u, h, at);
  }

 private:
  std::string where(uint64_t at) const {
    char b[48];
    std::snprintf(b, sizeof b,
                  "line table at offset 0x%llx: ", static_cast<unsigned long long>(at));
    return b;
  }

  std::optional<std::string> header(ByteCursor& c, Header& h) {
    h.read_fixed(c, h.version);  // default_is_stmt aside: every row counts, statement or not
    if (!c.ok()) return "truncated line table header";
    if (h.line_range == 0) return "line range of 0";
    if (h.max_ops == 0) return "maximum operations per instruction of 0";
    if (h.opcode_base == 0) return "opcode base of 0";
    h.read_lengths(c);
    if (h.version >= 5) return entry_tables(c, h);
    for (std::string_view d = c.cstr(); c.ok() && !d.empty(); d = c.cstr()) h.dirs.emplace_back(d);
    unit_files_.assign(1, 0);
    for (std::string_view name = c.cstr(); c.ok() && !name.empty(); name = c.cstr())
      if (!read_file(c, h, name)) break;
    if (!c.ok()) return "truncated line table header";
    return std::nullopt;
  }

  // A file entry before version 5: directory number, modification time, length.
  bool read_file(ByteCursor& c, const Header& h, std::string_view name) {
    const uint64_t dir = c.uleb();
    c.uleb(), c.uleb();
    if (!c.ok()) return false;
    add_file(h, name, dir);
    return true;
  }

  void add_file(const Header& h, std::string_view name, uint64_t dir) {
    std::string path(name);
    if (dir > 0 && dir <= h.dirs.size() && !name.starts_with('/'))
      path = h.dirs[dir - 1] + "/" + path;
    auto [it, added] = file_numbers_.try_emplace(path, static_cast<uint32_t>(t_.files_.size()));
    if (added) t_.files_.push_back(std::move(path));
    unit_files_.push_back(it->second);
  }

  // The directory and file name tables of version 5, where both count from 0: directory 0 is
  // the compilation directory, which the older versions leave unnamed, so that a file in it keeps
  // the name it is given in either version; file 0 is the primary source file.
  std::optional<std::string> entry_tables(ByteCursor& c, Header& h) {
    std::vector<Entry> dirs, files;
    if (auto why = entries(c, h, "directory", dirs)) return why;
    if (auto why = entries(c, h, "file name", files)) return why;
    for (size_t i = 1; i < dirs.size(); ++i) h.dirs.emplace_back(dirs[i].path);
    unit_files_.clear();
    for (const Entry& f : files) add_file(h, f.path, f.dir);
    return std::nullopt;
  }

  // An entry format and the entries it lays out.
  std::optional<std::string> entries(ByteCursor& c, const Header& h, std::string_view table,
                                     std::vector<Entry>& out) {
    auto fault = [&](std::string why, std::string_view tail) {
      why += table;
      why += tail;
      return why;
    };
    std::vector<EntryFormat> format(c.u8());
    bool has_path = false;
    for (EntryFormat& f : format) {
      f.type = c.uleb(), f.form = c.uleb();
      if (!c.ok()) break;
      const FormKind kind = kind_of(f.form);
      const char* what = kind == FormKind::unknown                          ? "unknown form "
                         : f.type == DW_LNCT_path && kind != FormKind::name ? "path of form "
                         : f.type == DW_LNCT_directory_index && kind != FormKind::number
                             ? "directory index of form "
                             : nullptr;
      if (what) {
        std::string why = what;
        why += hex(f.form);
        return fault(why + " in the ", " entry format");
      }
      has_path |= f.type == DW_LNCT_path;
    }
    const uint64_t count = c.uleb();
    if (!c.ok()) return fault("truncated ", " entry format");
    if (count > 0 && !has_path) return fault("", " entries without a path");
    // Each field takes a byte at least: a count the header cannot hold is cut short.
    if (count > c.remaining()) return fault("truncated ", " table");
    for (uint64_t i = 0; i < count; ++i) {
      Entry e;
      for (const EntryFormat& f : format)
        if (auto why = field(c, h, f, e)) return why;
      if (!c.ok()) return fault("truncated ", " table");
      out.push_back(e);
    }
    return std::nullopt;
  }

  // One field of an entry, of a form entries() has accepted for its content type.
  std::optional<std::string> field(ByteCursor& c, const Header& h, const EntryFormat& f, Entry& e) {
    uint64_t number = 0;
    switch (f.form) {
      case DW_FORM_string: {
        const std::string_view name = c.cstr();
        if (f.type == DW_LNCT_path) e.path = name;
        break;
      }
      case DW_FORM_strp:
      case DW_FORM_line_strp: {
        const uint64_t offset = h.offset_size == 8 ? c.u64() : c.u32();
        if (!c.ok() || f.type != DW_LNCT_path) break;
        const bool line = f.form == DW_FORM_line_strp;
        ByteCursor s(line ? strings_.line_str : strings_.str, offset);
        e.path = s.cstr();
        if (s.ok()) break;
        std::string why = "name at offset " + hex(offset);
        why += line ? " past the end of .debug_line_str" : " past the end of .debug_str";
        return why;
      }
      case DW_FORM_data1: number = c.u8(); break;
      case DW_FORM_data2: number = c.u16(); break;
      case DW_FORM_data4: number = c.u32(); break;
      case DW_FORM_data8: number = c.u64(); break;
      case DW_FORM_udata: number = c.uleb(); break;
      case DW_FORM_data16: c.skip(16); break;
      case DW_FORM_block: c.skip(c.uleb()); break;
      case DW_FORM_block1: c.skip(c.u8()); break;
      case DW_FORM_block2: c.skip(c.u16()); break;
      case DW_FORM_block4: c.skip(c.u32()); break;
      case DW_FORM_strx: c.uleb(); break;
      case DW_FORM_strx1:
      case DW_FORM_strx2:
      case DW_FORM_strx3:
      case DW_FORM_strx4: c.skip(f.form - DW_FORM_strx1 + 1); break;
    }
    if (f.type == DW_LNCT_directory_index) e.dir = number;
    return std::nullopt;
  }

  struct State {
    uint32_t address = 0;
    uint32_t op_index = 0;
    uint64_t file = 1;
    uint32_t line = 1;
  };

  void advance(State& s, const Header& h, uint64_t operations) {
    const uint64_t total = s.op_index + operations;
    s.address += static_cast<uint32_t>(h.min_inst_length * (total / h.max_ops));
    s.op_index = static_cast<uint32_t>(total % h.max_ops);
  }

  void row(const State& s) {
    const uint32_t file = s.file < unit_files_.size() ? unit_files_[s.file] : 0;
    sequence_.push_back({s.address, s.address, file, s.line});
  }

  // Rows of a sequence become ranges up to the next row; the end row closes the last one.
  void end_sequence(const State& s) {
    row(s);
    for (size_t i = 0; i + 1 < sequence_.size(); ++i) {
      LineTable::Range r = sequence_[i];
      r.end = sequence_[i + 1].address;
      if (r.end > r.address) t_.ranges_.push_back(r);
    }
    sequence_.clear();
  }

  std::optional<std::string> program(ByteCursor& c, const Header& h, uint64_t at) {
    State s;
    sequence_.clear();
    while (!c.at_end()) {
      const uint8_t op = c.u8();
      if (op >= h.opcode_base) {
        const unsigned adjusted = op - h.opcode_base;
        advance(s, h, adjusted / h.line_range);
        s.line += static_cast<uint32_t>(h.line_base + static_cast<int>(adjusted % h.line_range));
        row(s);
        continue;
      }
      switch (op) {
        case 0: {
          const uint64_t length = c.uleb();
          ByteCursor e = c.sub(length);
          if (!c.ok() || length == 0) return where(at) + "extended opcode past the end of the unit";
          const uint8_t sub = e.u8();
          if (sub == DW_LNE_end_sequence) {
            end_sequence(s);
            s = State{};
          } else if (sub == DW_LNE_set_address) {
            if (e.remaining() == 0 || e.remaining() > 8)
              return where(at) + "bad address size in set_address";
            uint64_t a = 0;
            for (unsigned i = 0; !e.at_end(); ++i) a |= uint64_t{e.u8()} << (8 * i);
            s.address = static_cast<uint32_t>(a), s.op_index = 0;
          } else if (sub == DW_LNE_define_file && h.version < 5) {
            const std::string_view name = e.cstr();
            if (!e.ok() || !read_file(e, h, name)) return where(at) + "truncated define_file entry";
          }
          break;  // other extended opcodes, define_file of version 5 too, are skipped by length
        }
        case DW_LNS_copy: row(s); break;
        case DW_LNS_advance_pc: advance(s, h, c.uleb()); break;
        case DW_LNS_advance_line: s.line += static_cast<uint32_t>(c.sleb()); break;
        case DW_LNS_set_file: s.file = c.uleb(); break;
        case DW_LNS_const_add_pc: advance(s, h, (255u - h.opcode_base) / h.line_range); break;
        case DW_LNS_fixed_advance_pc: s.address += c.u16(), s.op_index = 0; break;
        case DW_LNS_negate_stmt:
        case DW_LNS_set_basic_block:
        case DW_LNS_set_prologue_end:
        case DW_LNS_set_epilogue_begin: break;
        case DW_LNS_set_column:
        case DW_LNS_set_isa:
        default:
          // Opcodes this reader does not interpret are skipped by their declared operands.
          for (unsigned i = 0; i < h.standard_lengths[op - 1]; ++i) c.uleb();
          break;
      }
      if (!c.ok()) return where(at) + "opcode operand past the end of the unit";
    }
    if (!sequence_.empty()) return where(at) + "line program ends inside a sequence";
    return std::nullopt;
  }

  LineTable& t_;
  const LineStrings strings_;
  std::unordered_map<std::string, uint32_t> file_numbers_;  // the table's files by name
  std::vector<uint32_t> unit_files_;  // the unit's file numbers into the table's files
  std::vector<LineTable::Range> sequence_;
};

std::optional<SourceLine> LineTable::find(uint32_t address) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                             [](uint32_t a, const Range& r) { return a < r.address; });
  if (it == ranges_.begin()) return std::nullopt;
  --it;
  if (address >= it->end) return std::nullopt;
  return SourceLine{files_[it->file], it->line};
}

Result<LineTable> read_line_table(std::span<const uint8_t> debug_line, LineStrings strings) {
  LineTable t;
  LineProgramReader reader(t, strings);
  ByteCursor c(debug_line);
  while (!c.at_end())
    if (auto why = reader.unit(c)) return Error{*why};
  reader.finish();
  return t;
}

Result<LineTable> line_table_of_elf(std::span<const uint8_t> elf) {
  auto sections = read_sections(elf);
  if (!sections) return Error{sections.error()};
  auto line = section_bytes(elf, sections.value(), ".debug_line");
  if (!line) return Error{line.error()};
  // A string section whose bytes lie outside the file counts as none: a name in it refuses the
  // table as a name past its end would, and a table that names nothing from it still reads.
  auto strings = [&](std::string_view name) {
    auto bytes = section_bytes(elf, sections.value(), name);
    return bytes ? bytes.value() : std::span<const uint8_t>{};
  };
  return read_line_table(line.value(), {strings(".debug_line_str"), strings(".debug_str")});
}

}  // namespace bp::object
