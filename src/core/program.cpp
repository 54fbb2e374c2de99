// Preparing an image for the core: placing its words, predecoding them and marking the slots the
// step loop treats specially.
#include "core/program.hpp"

#include <algorithm>
#include <cstdint>

#include "core/memory_map.hpp"
#include "core/outcome.hpp"

namespace bp::core {

namespace {

using isa::Op;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4 && at + i < b.size(); ++i) w |= uint32_t{b[at + i]} << (8 * i);
  return w;
}

constexpr uint8_t code(Op op) { return static_cast<uint8_t>(op); }

}  // namespace

bool changes_nothing(const Slot& s) {
  if (s.code >= code(Op::invalid) || s.d != kSink) return false;
  switch (static_cast<Op>(s.code)) {
    case Op::add:
    case Op::sub:
    case Op::addi:  // may trap
    case Op::lw:    // a load from a board register is an access
    case Op::sw:
    case Op::jal:
    case Op::jr:
    case Op::j:
    case Op::beq:
    case Op::bne: return false;
    default: return true;
  }
}

namespace {

void mark_stop(Program& p, uint32_t vaddr, End end) {
  const uint32_t phys = map::physical(vaddr) - map::kBootPhysical;
  if (!map::unmapped(vaddr) || vaddr % 4 != 0 || phys >= p.slots.size() * 4) return;
  Slot& s = p.slots[phys / 4];
  if (s.code != kStop) p.stopped.emplace_back(phys / 4, word_of(s));
  s = Slot{kStop, 0, 0, 0, static_cast<uint32_t>(end)};
}

}  // namespace

void mark_loops(std::vector<Slot>& slots) {
  constexpr uint64_t kHeads = 1ull << code(Op::beq) | 1ull << code(Op::bne) | 1ull << code(Op::j) |
                              1ull << code(Op::jal) | 1ull << code(Op::jr) | 1ull << code(Op::lui) |
                              1ull << code(Op::addiu);
  for (size_t i = 0; i + 1 < slots.size(); ++i) {
    Slot& a = slots[i];
    if (!((kHeads >> (a.code & 63)) & 1)) continue;
    const Slot& b = slots[i + 1];
    const auto op = static_cast<Op>(a.code);
    const uint32_t pc = map::kResetVector + 4 * static_cast<uint32_t>(i);
    switch (op) {
      case Op::beq:
      case Op::bne:
      case Op::j:
      case Op::jal:
      case Op::jr: {
        if (!changes_nothing(b)) break;
        // Branch offsets count words from the delay slot, so -1 is the branch itself.
        const bool to_self = op == Op::j ? isa::jump_target(pc, a.k) == pc
                                         : (op == Op::beq || op == Op::bne) && a.k == 0xFFFF;
        if (to_self) {
          a.d = a.code, a.code = kSelfLoop;
        } else {
          constexpr uint8_t kPair[] = {kBeqNop, kBneNop, kJNop, kJalNop, kJrNop};
          const Op ops[] = {Op::beq, Op::bne, Op::j, Op::jal, Op::jr};
          for (size_t k = 0; k < std::size(ops); ++k)
            if (ops[k] == op) a.code = kPair[k];
        }
        break;
      }
      case Op::lui:
        if (a.d != kSink && b.code == code(Op::ori) && b.s == a.d) a.code = kLuiOri;
        break;
      case Op::addiu:
        // addiu $r, $r, -1; bne $r, $zero (either order) back to the addiu; a slot that does
        // nothing.
        if (i + 2 < slots.size() && a.d != kSink && a.s == a.d && a.k == 0xFFFF &&
            b.code == code(Op::bne) && b.k == 0xFFFE &&
            ((b.s == a.d && b.t == 0) || (b.s == 0 && b.t == a.d)) && changes_nothing(slots[i + 2]))
          a.code = kCountdown;
        break;
      default: break;
    }
  }
}

uint32_t Program::word(uint32_t index) const {
  if (index >= slots.size()) return 0;
  if (slots[index].code == kStop)
    for (const auto& [i, w] : stopped)
      if (i == index) return w;
  return word_of(slots[index]);
}

std::shared_ptr<const Program> prepare(const Image& image) {
  auto p = std::make_shared<Program>();
  p->boot_bytes = std::clamp<uint32_t>(image.boot_bytes / map::kBootGranule * map::kBootGranule,
                                       map::kBootGranule, map::kBootMax);
  const Symbol* finish = image.find("test_finish");
  p->idle = finish ? finish->value : map::kIdleLoop;
  p->board = image.built.board;

  // The extent of the kept words: every loaded word and both stops.
  uint64_t extent = map::kExceptionLoop - map::kResetVector + 4;
  for (const Segment& s : image.segments)
    if (s.region == Region::boot)
      extent = std::max<uint64_t>(extent, uint64_t{s.offset} + s.bytes.size());
  if (const uint32_t idle = map::physical(p->idle) - map::kBootPhysical; idle < p->boot_bytes)
    extent = std::max<uint64_t>(extent, idle + 4);
  const auto words = static_cast<size_t>(std::min<uint64_t>(extent, p->boot_bytes) + 3) / 4;
  p->slots.assign(words, predecode(0));

  for (const Segment& s : image.segments) {
    // The loader has placed every segment inside its region; words that would not fit are
    // dropped rather than trusted.
    if (s.offset % 4 != 0) continue;
    const uint32_t first = s.offset / 4;
    if (s.region == Region::ram) {
      for (size_t at = 0; at < s.bytes.size() && uint64_t{s.offset} + at + 4 <= map::kRamBytes;
           at += 4)
        p->ram_init.emplace_back(first + static_cast<uint32_t>(at / 4), le32(s.bytes, at));
    } else if (first < words) {
      const size_t n = std::min<size_t>((s.bytes.size() + 3) / 4, words - first);
      predecode_le(std::span(s.bytes).first(std::min(s.bytes.size(), 4 * n)),
                   p->slots.data() + first);
    }
  }
  mark_stop(*p, map::kExceptionLoop, End::exception_loop);
  mark_stop(*p, p->idle, End::idle);
  mark_loops(p->slots);  // after the stops, so that no loop runs through one
  return p;
}

}  // namespace bp::core
