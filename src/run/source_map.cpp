// Places in an image's code, from its line table, symbols and words.
#include "run/source_map.hpp"

#include <algorithm>
#include <cstdio>

#include "isa/isa.hpp"
#include "run/report.hpp"

namespace bp::run {

using core::Image;
using core::Segment;
using object::LineTable;
using object::Symbol;

std::string Place::text(uint32_t address) const {
  char b[32];
  if (source) return std::string(source->file) + ":" + std::to_string(source->line);
  if (!symbol.empty()) {
    // The longest text, "+0xffffffff", fits the buffer; at offset 0 the bare symbol name is
    // returned.
    std::snprintf(b, sizeof b, "+0x%x", offset);
    return std::string(symbol) + (offset ? b : "");
  }
  std::snprintf(b, sizeof b, "0x%08x", address);
  return b;
}

namespace {
// In ELF, types 0 to 2 are untyped labels, objects and functions; sections and file names have
// higher numbers and are refused below.
constexpr uint8_t kSttFunc = 2;
// A label or a function inside what the image loads; absolute values such as a size are not.
bool holds_code(const Image& image, const Symbol& s) {
  if (s.type > kSttFunc || s.name.empty()) return false;
  // The lower bound is tested first so that the unsigned subtraction cannot wrap, and comparing
  // the distance avoids forming an end address that could. A symbol exactly at the end of a
  // segment is outside it.
  return std::any_of(image.segments.begin(), image.segments.end(), [&](const Segment& g) {
    return s.value >= g.vaddr && s.value - g.vaddr < g.memsz;
  });
}
}  // namespace

SourceMap::SourceMap(const Image& image, LineTable table, std::optional<object::CaseMap> cases)
    : image_(image), table_(std::move(table)), cases_(std::move(cases)) {
  // These point into image.symbols, so that vector must stay unchanged as long as the map is in
  // use.
  for (const Symbol& s : image.symbols)
    if (holds_code(image, s)) symbols_.push_back(&s);
  // At one address a function names the code better than an object, an object better than a
  // bare label.
  std::stable_sort(symbols_.begin(), symbols_.end(), [](const Symbol* a, const Symbol* b) {
    // The lookups below depend on this order: they stop at the first higher address or search by
    // halves.
    return a->value != b->value ? a->value < b->value : a->type > b->type;
  });
}

// With a case map the symbols are not consulted, even where the map finds nothing. Without one, a
// symbol of size 0 is refused, because a label below the address does not show that its code
// reaches that far.
uint32_t SourceMap::routine_number_at(uint32_t address) const {
  if (cases_) {
    const object::RoutineCases* r = cases_->routine_at(address);
    return r ? r->number : 0;
  }
  const Symbol* s = symbol_at(address);
  return s && s->size != 0 ? routine_number(s->name).value_or(0) : 0;
}

// With a symbol of size 0x100 at 0x1000 and one of size 0x20 at 0x1040, address 0x1050 yields the
// second and 0x1070 the first, as 0x30 is past the second's end.
const Symbol* SourceMap::symbol_at(uint32_t address) const {
  const Symbol* inner = nullptr;
  for (const Symbol* s : symbols_) {
    if (s->value > address) break;
    if (s->size > 0 && address - s->value < s->size && (!inner || s->size <= inner->size))
      inner = s;
  }
  return inner ? inner : label_below(address);
}

// The strict comparison keeps the first of several labels at one address, which the sort put there
// for its type.
const Symbol* SourceMap::label_below(uint32_t address) const {
  const Symbol* below = nullptr;
  for (const Symbol* s : symbols_) {
    if (s->value > address) break;
    if (s->size == 0 && (!below || s->value > below->value)) below = s;
  }
  return below;
}

const Symbol* SourceMap::label_at(uint32_t address) const {
  // The search lands on the first symbol at the address, so a function is chosen before a plain
  // label.
  auto it = std::lower_bound(symbols_.begin(), symbols_.end(), address,
                             [](const Symbol* s, uint32_t a) { return s->value < a; });
  return it != symbols_.end() && (*it)->value == address ? *it : nullptr;
}

Place SourceMap::place(uint32_t address) const {
  Place p;
  p.source = table_.find(address);
  // The name is a view into the image's symbol, so a Place must not outlive the image.
  if (const Symbol* s = symbol_at(address)) p.symbol = s->name, p.offset = address - s->value;
  return p;
}

std::optional<uint32_t> SourceMap::word(uint32_t address) const {
  if (address % 4 != 0) return std::nullopt;
  for (const Segment& s : image_.segments) {
    const uint64_t at = uint64_t{address} - s.vaddr;
    // Testing the address first discards the wrapped difference of an address below the segment.
    // The limit is the loaded bytes, not memsz, so memory beyond them has no word here.
    if (address < s.vaddr || at + 4 > s.bytes.size()) continue;
    // Little-endian: bytes 2a 10 09 01 give 0x0109102a.
    return uint32_t{s.bytes[at]} | uint32_t{s.bytes[at + 1]} << 8 |
           uint32_t{s.bytes[at + 2]} << 16 | uint32_t{s.bytes[at + 3]} << 24;
  }
  return std::nullopt;
}

std::string SourceMap::instruction(uint32_t address) const {
  const auto w = word(address);
  if (!w) return "(no code at this address)";
  const isa::Decoded d = isa::decode(*w);
  std::string_view name;
  if (d.op != isa::Op::invalid) {
    const isa::Form form = isa::info(d.op).form;
    // Only targets fixed by the instruction word are named; a jump through a register has none to
    // look up.
    const Symbol* s = isa::is_branch(d.op)      ? label_at(isa::branch_target(address, d.imm))
                      : form == isa::Form::jump ? label_at(isa::jump_target(address, d.target))
                                                : nullptr;
    if (s) name = s->name;
  }
  std::string t = isa::disassemble(*w, address, {}, name);
  // mnemonic() cuts this text at its first space, so a tab left in would end up in the mnemonic.
  std::replace(t.begin(), t.end(), '\t', ' ');
  return t;
}

}  // namespace bp::run
