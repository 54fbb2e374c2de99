// Image listing.
#include "files/listing.hpp"

#include <algorithm>
#include <charconv>

#include "files/image_build.hpp"
#include "files/parallel.hpp"
#include "files/sources.hpp"
#include "isa/isa.hpp"

namespace bp::files {

namespace {

// A run of identical words on one source line (the reset block's fill) is one row from this long.
constexpr std::size_t kMinRun = 3;
constexpr std::size_t kTextColumn = 40;
constexpr isa::Syntax kListingSyntax{true, true, ' '};

// The largest 64-bit value, 18446744073709551615, has 20 digits, so the buffer always suffices.
void put_dec(std::string& out, uint64_t v) {
  char buf[20];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

using isa::put_text;

// Room for the text put_instr writes.
std::size_t instr_room(const image::Module& m, const image::Instr& in) {
  // The 8 covers the longest wrapping put_instr adds around a target name, " <%hi(" with 6
  // characters and ")>" with 2. A longer form there needs more room here, or row would write past
  // its buffer.
  return isa::kDisassemblyMax + (in.fix == image::Fix::none ? 0 : 8 + m.target_name(in).size());
}

// The disassembly of `in` with its label, written at `p`.
char* put_instr(char* p, const image::Module& m, const image::Instr& in, uint32_t pc) {
  p = isa::put_disassembly(p, isa::decode(in.word), in.word, pc, kListingSyntax);
  switch (in.fix) {
    case image::Fix::none: return p;
    case image::Fix::branch:
    case image::Fix::jump: p = put_text(p, " <"); break;
    case image::Fix::hi: p = put_text(p, " <%hi("); break;
    case image::Fix::lo: p = put_text(p, " <%lo("); break;
  }
  p = put_text(p, m.target_name(in));
  return put_text(p, in.fix == image::Fix::hi || in.fix == image::Fix::lo ? ")>" : ">");
}

// One row: address, word, instruction text, source place and a note. The row is put together
// in place at the end of `out`, which the listing writes for every word: `text(p)` writes the
// instruction text at p, at most `text_room` characters, and returns its end.
template <class Text>
void row(std::string& out, uint32_t address, uint32_t word, std::size_t text_room, Text&& text,
         std::string_view where, std::string_view note = {}) {
  const std::size_t start = out.size();
  // Grown to an upper bound first, then cut at the end: 20 is two 8-digit numbers with two spaces
  // after each, 4 the two gaps before the place and the note, 1 the newline.
  out.resize(start + 20 + std::max(text_room, kTextColumn) + 4 + where.size() + note.size() + 1);
  char* p = isa::put_hex(out.data() + start, address);
  *p++ = ' ', *p++ = ' ';
  p = isa::put_hex(p, word);
  *p++ = ' ', *p++ = ' ';
  char* const from = p;
  p = text(p);
  const std::size_t width = static_cast<std::size_t>(p - from);
  // Text of 25 characters gets 17 spaces, text of 40 or more gets 2.
  for (std::size_t pad = (width < kTextColumn ? kTextColumn - width : 0) + 2; pad > 0; --pad)
    *p++ = ' ';
  p = put_text(p, where);
  // With place and note both empty the padding would end the row, so trailing spaces are cut; the
  // hex digits in front stop that loop.
  if (!note.empty()) p = put_text(put_text(p, "  "), note);
  while (p[-1] == ' ') --p;
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

void text_row(std::string& out, uint32_t address, uint32_t word, std::string_view text,
              std::string_view where) {
  row(
      out, address, word, text.size(), [&](char* p) { return put_text(p, text); }, where);
}

void module_rows(std::string& out, const image::Module& m, const image::Placement& p) {
  const std::string file = source_path(m);
  out += '\n';
  isa::append_hex(out, p.address, 8);
  out += "  ---- ", out += m.name, out += "  ", out += file, out += "  ";
  if (!m.routine.empty()) out += m.routine, out += ", ";
  out += "0x";
  isa::append_hex(out, p.size, 1);
  out += " bytes ----\n";
  std::string where = file, note;
  where += ':';
  const std::size_t where_stem = where.size();
  uint32_t pc = p.address;
  for (std::size_t j = 0; j < m.lines.size(); ++j) {
    const image::Line& l = m.lines[j];
    where.resize(where_stem);
    put_dec(where, image::kFirstSourceLine + j);
    // A label inside a run must end it, since its own row has to come before the word it marks.
    auto labelled = [&](std::size_t index) {
      for (const image::Label& lab : l.labels)
        if (lab.index == index) return true;
      return false;
    };
    // Twenty spaces are the width of the address and word columns, so a label lines up with the
    // instruction text.
    auto labels_at = [&](std::size_t index) {
      for (const image::Label& lab : l.labels)
        if (lab.index == index) out.append(20, ' '), out += lab.name, out += ":\n";
    };
    for (std::size_t i = 0; i < l.instrs.size();) {
      if (!l.labels.empty()) labels_at(i);
      const image::Instr& in = l.instrs[i];
      std::size_t n = 1;
      // Words with a Fix other than none never join a run, as each row must show its own target.
      // Seven equal words with a label on the fifth become a row for 4, the label, and a row for
      // 3.
      while (in.fix == image::Fix::none && i + n < l.instrs.size() &&
             l.instrs[i + n].word == in.word && l.instrs[i + n].fix == image::Fix::none &&
             !labelled(i + n))
        ++n;
      if (n < kMinRun) n = 1;
      std::string_view comment = i == 0 ? std::string_view(l.comment) : std::string_view();
      if (n > 1) {
        note.clear();
        note += '(';
        put_dec(note, n);
        note += " words through ";
        // The last word's address, not the end: 5 words from 0xBFC00010 run through 0xBFC00020.
        isa::append_hex(note, pc + 4 * uint32_t(n - 1), 8);
        note += ')';
        if (!comment.empty()) note += ' ', note += comment;
        // The view points into note, which lives outside the loops and is left alone until row has
        // copied it.
        comment = note;
      }
      row(
          out, pc, in.word, instr_room(m, in), [&](char* at) { return put_instr(at, m, in, pc); },
          where, comment);
      pc += 4 * static_cast<uint32_t>(n);
      i += n;
    }
    // Labels behind the last instruction, or on a line without any, are not reached by the loop
    // above.
    if (!l.labels.empty()) labels_at(l.instrs.size());
  }
}

// to must not lie below from, as the difference is unsigned. A gap of 12 bytes reads as 3 zero
// words.
void fill_row(std::string& out, uint32_t from, uint32_t to) {
  const uint32_t n = (to - from) / 4;
  if (n == 0) return;
  isa::append_hex(out, from, 8);
  out += "  00000000  fill, ";
  put_dec(out, n);
  out += n == 1 ? " zero word\n" : " zero words\n";
}

uint32_t module_end(const image::Linked& linked, std::size_t i) {
  return linked.placements[i].address + linked.placements[i].size;
}

}  // namespace

void listing_head(std::string& out, const image::Linked& linked,
                  const object::BuildOptions& build) {
  out += "# bootprobe build ";
  out += object::build_flags(build);
  out += ": address, word, instruction, source line\n# .text ";
  isa::append_hex(out, linked.base, 8);
  out += " to ";
  isa::append_hex(out, linked.end(), 8);
  out += ", .data ";
  isa::append_hex(out, kDataBase, 8);
  out += " to ";
  isa::append_hex(out, kDataBase + kDataSize, 8);
  out += " stored at ";
  isa::append_hex(out, linked.end(), 8);
  out += '\n';
}

void listing_module(std::string& out, const image::Linked& linked, std::size_t i) {
  // Each part begins with the fill before its module, found from the placements alone, so parts
  // can be made on different threads in any order.
  fill_row(out, i == 0 ? linked.base : module_end(linked, i - 1), linked.placements[i].address);
  module_rows(out, linked.modules[i], linked.placements[i]);
}

void listing_tail(std::string& out, const image::Linked& linked, uint32_t record_address) {
  fill_row(out,
           linked.modules.empty() ? linked.base : module_end(linked, linked.modules.size() - 1),
           record_address);
  out += '\n';
  isa::append_hex(out, record_address, 8);
  out += "  ---- register information of the start module ----\n";
  const char* fields[] = {"general-register mask", "coprocessor 0 mask", "coprocessor 1 mask",
                          "coprocessor 2 mask",    "coprocessor 3 mask", "gp value"};
  // Stops at the sixth field or the end of the text, whichever comes first, so linked.text must
  // already hold the closing record.
  for (uint32_t k = 0; record_address + 4 * k < linked.end() && k < std::size(fields); ++k) {
    const uint32_t a = record_address + 4 * k;
    text_row(out, a, linked.text[(a - linked.base) / 4], ".word", fields[k]);
  }
  out += '\n';
  isa::append_hex(out, kDataBase, 8);
  out += "  ---- .data, stored at ";
  isa::append_hex(out, linked.end(), 8);
  out += " ----\n";
  // The list names belong to words 0 and 2, matching the offsets 0 and 8 in the symbol table.
  const char* data_words[] = {"__CTOR_LIST__", "", "__DTOR_LIST__", ""};
  for (uint32_t k = 0; k < kDataSize / 4; ++k)
    text_row(out, kDataBase + 4 * k, 0, ".word", data_words[k]);
}

std::string listing(const image::Linked& linked, uint32_t record_address,
                    const object::BuildOptions& build) {
  std::vector<std::string> parts(linked.modules.size());
  // Each worker fills only its own string, so no lock is needed; joining them in index order
  // restores link order.
  parallel_for(parts.size(), [&](std::size_t i) { listing_module(parts[i], linked, i); });
  std::size_t size = 0;
  for (const std::string& part : parts) size += part.size();
  std::string out;
  out.reserve(size + 4096);
  listing_head(out, linked, build);
  for (const std::string& part : parts) out += part;
  listing_tail(out, linked, record_address);
  return out;
}

}  // namespace bp::files
