// Image listing.
#include "build/listing.hpp"

#include <cstdio>

#include "build/image_build.hpp"
#include "build/parallel.hpp"
#include "build/sources.hpp"
#include "isa/isa.hpp"

namespace bp::build {

namespace {

// A run of identical words on one source line (the reset block's fill) is one row from this long.
constexpr std::size_t kMinRun = 3;

void put_hex8(std::string& out, uint32_t v) { isa::append_hex(out, v, 8); }

std::string hex8(uint32_t v) {
  std::string s;
  put_hex8(s, v);
  return s;
}

// Appends the disassembly of `in` with its label, tabs turned into spaces.
void put_instr(std::string& out, const image::Instr& in, uint32_t pc) {
  // Remembers where this instruction starts, so that the tab replacement leaves earlier text
  // alone.
  const std::size_t from = out.size();
  isa::append_disassembly(out, in.word, pc);
  // Shows the symbol an address field was filled from, as in " <%hi(name)>"; a word without a fix
  // gets nothing.
  switch (in.fix) {
    case image::Fix::none: break;
    case image::Fix::branch:
    case image::Fix::jump: out += " <", out += in.target, out += ">"; break;
    case image::Fix::hi: out += " <%hi(", out += in.target, out += ")>"; break;
    case image::Fix::lo: out += " <%lo(", out += in.target, out += ")>"; break;
  }
  for (std::size_t k = from; k < out.size(); ++k)
    if (out[k] == '\t') out[k] = ' ';
}

// Least width of the instruction text, so that the source places line up.
constexpr std::size_t kTextColumn = 40;

// Writes exactly eight digits, highest first, and returns the position behind them; the caller
// must have made the room.
char* hex8_at(char* p, uint32_t v) {
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = "0123456789abcdef"[(v >> shift) & 15];
  return p;
}

// One row: address, word, instruction text (written by `text`), source place and a note. The
// row is put together in place at the end of `out`, which the listing writes for every word.
template <class Text>
void row(std::string& out, uint32_t address, uint32_t word, Text&& text, std::string_view where,
         std::string_view note = {}) {
  const std::size_t start = out.size();
  // Room for 8 digits, 2 spaces, 8 digits and 2 spaces. The pointer into the string is finished
  // with before `text` appends, which may move the buffer.
  out.resize(start + 20);
  char* p = hex8_at(out.data() + start, address);
  *p++ = ' ', *p++ = ' ';
  p = hex8_at(p, word);
  *p++ = ' ', *p++ = ' ';
  const std::size_t from = out.size();
  text(out);
  const std::size_t width = out.size() - from;
  // A text of 25 characters gets 17 spaces, and one longer than the column still gets two.
  out.append((width < kTextColumn ? kTextColumn - width : 0) + 2, ' ');
  out += where;
  // With no place and no note the row would end in padding, which is stripped next; the address
  // digits at its start stop that loop.
  if (!note.empty()) out += "  ", out += note;
  while (out.back() == ' ') out.pop_back();
  out += '\n';
}

// For words that have no instruction behind them: the register record and the data.
void text_row(std::string& out, uint32_t address, uint32_t word, std::string_view text,
              std::string_view where) {
  row(
      out, address, word, [&](std::string& o) { o += text; }, where);
}

// Walks the module's source lines and their instructions with `pc` in step, writing a header, then
// labels and rows.
void module_rows(std::string& out, const image::Module& m, const image::Placement& p) {
  const std::string file = source_path(m);
  char size[32];
  std::snprintf(size, sizeof size, "0x%x bytes", p.size);
  out += std::string("\n") + hex8(p.address) + "  ---- " + m.name + "  " + file + "  " +
         (m.routine.empty() ? std::string() : m.routine + ", ") + size + " ----\n";
  uint32_t pc = p.address;
  for (std::size_t j = 0; j < m.lines.size(); ++j) {
    const image::Line& l = m.lines[j];
    // Entry j of the lines is source line kFirstSourceLine + j, so the written source must keep
    // one text line per entry.
    const std::string where = file + ":" + std::to_string(image::kFirstSourceLine + j);
    // A label's index is the position of the instruction it stands before; 20 spaces bring it
    // under the instruction text.
    auto labels_at = [&](std::size_t index) {
      for (const image::Label& lab : l.labels)
        if (lab.index == index) out += std::string(20, ' ') + lab.name + ":\n";
    };
    // No step in the loop header: the body advances by the length of the run it printed.
    for (std::size_t i = 0; i < l.instrs.size();) {
      labels_at(i);
      const image::Instr& in = l.instrs[i];
      std::size_t n = 1;
      // Only words without a fix are joined, because a fixed word also shows its own target.
      while (i + n < l.instrs.size() && l.instrs[i + n].word == in.word &&
             l.instrs[i + n].fix == image::Fix::none && in.fix == image::Fix::none) {
        bool labelled = false;
        for (const image::Label& lab : l.labels) labelled |= lab.index == i + n;
        // A label inside the run ends it, so that the label gets its line before the word it
        // marks.
        if (labelled) break;
        ++n;
      }
      // Two equal words still get a row each. Five from bfc00010 make one row with the note "(5
      // words through bfc00020)".
      if (n < kMinRun) n = 1;
      // The line's comment goes on its first row only.
      std::string note = i == 0 ? l.comment : std::string();
      if (n > 1)
        note = std::string("(") + std::to_string(n) + " words through " +
               hex8(pc + 4 * uint32_t(n - 1)) + ")" + (note.empty() ? "" : " " + note);
      row(
          out, pc, in.word, [&](std::string& o) { put_instr(o, in, pc); }, where, note);
      pc += 4 * static_cast<uint32_t>(n);
      i += n;
    }
    // Prints labels placed after the last instruction, including those of a line that has no
    // instructions.
    labels_at(l.instrs.size());
  }
}

// Covers the gap between two placements and writes nothing when they touch. From bfc00104 to
// bfc00110 is 12 bytes, so 3 zero words.
void fill_row(std::string& out, uint32_t from, uint32_t to) {
  const uint32_t n = (to - from) / 4;
  if (n > 0)
    out += hex8(from) + "  00000000  fill, " + std::to_string(n) +
           (n == 1 ? " zero word\n" : " zero words\n");
}

}  // namespace

// Joins the module parts in address order with the gaps between them, then adds the closing record
// and the data.
std::string listing(const image::Linked& linked, uint32_t record_address, uint64_t seed) {
  std::string out;
  out.reserve(linked.text.size() * 96);
  out += "# bootprobe build --seed " + std::to_string(seed) +
         ": address, word, instruction, source line\n";
  out += "# .text " + hex8(linked.base) + " to " + hex8(linked.end()) + ", .data " +
         hex8(kDataBase) + " to " + hex8(kDataBase + kDataSize) + " stored at " +
         hex8(linked.end()) + "\n";
  std::vector<std::string> parts(linked.modules.size());
  // Each task fills only its own part, so the modules can be formatted in parallel and still be
  // joined in link order.
  parallel_for(parts.size(), [&](std::size_t i) {
    // The size is in bytes, so 24 per byte is the same 96 characters per word as above; a wrong
    // estimate costs only time or memory.
    parts[i].reserve(linked.placements[i].size * 24);
    module_rows(parts[i], linked.modules[i], linked.placements[i]);
  });
  // `at` is the end of what has been listed so far; whatever lies between it and the next
  // placement is fill.
  uint32_t at = linked.base;
  for (std::size_t i = 0; i < linked.modules.size(); ++i) {
    const image::Placement& p = linked.placements[i];
    fill_row(out, at, p.address);
    out += parts[i];
    at = p.address + p.size;
  }
  fill_row(out, at, record_address);
  out += std::string("\n") + hex8(record_address) +
         "  ---- register information of the start module ----\n";
  const char* fields[] = {"general-register mask", "coprocessor 0 mask", "coprocessor 1 mask",
                          "coprocessor 2 mask",    "coprocessor 3 mask", "gp value"};
  // Ends at the end of the code or after the last name, whichever comes first, so neither the text
  // nor the names are read out of range.
  for (uint32_t k = 0; record_address + 4 * k < linked.end() && k < std::size(fields); ++k) {
    const uint32_t a = record_address + 4 * k;
    text_row(out, a, linked.text[(a - linked.base) / 4], ".word", fields[k]);
  }
  out += std::string("\n") + hex8(kDataBase) + "  ---- .data, stored at " + hex8(linked.end()) +
         " ----\n";
  // One name per data word: kDataSize of 16 gives four, and a larger size needs more entries here.
  const char* data_words[] = {"__CTOR_LIST__", "", "__DTOR_LIST__", ""};
  for (uint32_t k = 0; k < kDataSize / 4; ++k)
    text_row(out, kDataBase + 4 * k, 0, ".word", data_words[k]);
  return out;
}

}  // namespace bp::build
