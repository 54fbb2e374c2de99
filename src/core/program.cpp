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

namespace {

// The ops whose only effect is their register result, and whose result to $zero changes nothing:
// the ALU, shifts, lui, mfhi, mflo and mfc0; add, addi and sub may trap, loads make an access.
uint64_t quiet_ops() {
  uint64_t ops = 0;
  for (const isa::OpInfo& o : isa::kOps) {
    switch (o.form) {
      case isa::Form::shift:
      case isa::Form::shiftv:
      case isa::Form::r3:
      case isa::Form::arith:
      case isa::Form::logic:
      case isa::Form::lui:
      case isa::Form::rd: ops |= uint64_t{1} << code(o.op); break;
      default: break;
    }
  }
  ops |= uint64_t{1} << code(Op::mfc0);
  return ops & ~(uint64_t{1} << code(Op::add) | uint64_t{1} << code(Op::sub) |
                 uint64_t{1} << code(Op::addi));
}
static_assert(isa::kOpCount <= 64);

}  // namespace

bool changes_nothing(const Slot& s) {
  static const uint64_t kQuiet = quiet_ops();
  return s.code < code(Op::invalid) && s.d == kSink && ((kQuiet >> s.code) & 1);
}

namespace {

// Whether the image loads code of its own at `vaddr` that is no loop there: a branch or jump to
// itself, or the instruction before the branch back to it. A program that puts other code at a
// fixed stop runs through it.
bool own_code_at(const Program& p, const Image& image, uint32_t vaddr) {
  const uint32_t off = map::physical(vaddr) - map::kBootPhysical;
  const bool loaded = std::any_of(image.segments.begin(), image.segments.end(), [&](auto& s) {
    return s.region == Region::boot && off - s.offset < s.bytes.size();
  });
  if (!loaded || off / 4 + 1 >= p.slots.size()) return false;
  auto back_to = [&](size_t i) {
    const Slot& s = p.slots[i];
    const auto op = static_cast<Op>(s.code);
    const uint32_t pc = map::kResetVector + 4 * static_cast<uint32_t>(i);
    if (op == Op::j) return isa::jump_target(pc, s.k) == vaddr;
    return (op == Op::beq || op == Op::bne) &&
           isa::branch_target(pc, static_cast<uint16_t>(s.k)) == vaddr;
  };
  return !back_to(off / 4) && !back_to(off / 4 + 1);
}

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
    if (a.code >= 64 || !((kHeads >> a.code) & 1)) continue;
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
  if (!own_code_at(*p, image, map::kExceptionLoop))
    mark_stop(*p, map::kExceptionLoop, End::exception_loop);
  if (finish || !own_code_at(*p, image, p->idle)) mark_stop(*p, p->idle, End::idle);
  mark_loops(p->slots);  // after the stops, so that no loop runs through one
  return p;
}

}  // namespace bp::core
