// The reference core outside its step loop: loading boot memory and RAM, reset, the slow bus
// paths (board registers, aliases, faults) and exception entry.
#include "core/core.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/memory_map.hpp"
#include "core/step_loop.hpp"

namespace bp::core {

// A program already prepared with the image is shared; otherwise one is prepared here. RAM and the
// first reset are left to the constructor below.
Core::Core(const Image& image, Options options)
    : Core(image.prepared ? image.prepared : prepare(image), std::move(options)) {}

// RAM comes zeroed from the allocator, so that the pages a run never touches cost nothing.
Core::Core(std::shared_ptr<const Program> program, Options options)
    : options_(std::move(options)),
      program_(std::move(program)),
      ram_(static_cast<uint32_t*>(std::calloc(map::kRamBytes / 4, sizeof(uint32_t)))) {
  if (!ram_) throw std::bad_alloc();
  boot_words_ = static_cast<uint32_t>(program_->slots.size());
  idle_ = program_->idle;
  ram_dirty_ = false;
  reset();
}

void Core::reset() {
  std::copy(options_.initial_regs.begin(), options_.initial_regs.end(), regs_.begin());
  regs_[0] = 0;
  pc_ = map::kResetVector, npc_ = pc_ + 4, bd_ = false;
  retired_ = trapped_ = 0;
  // Only the reset from the constructor finds the flag false and skips the fill. It is left true
  // from then on, so stores during a run need not set it. The fill has to come before the next
  // line, which puts the program's initial words in place.
  if (std::exchange(ram_dirty_, true)) std::fill_n(ram_.get(), map::kRamBytes / 4, 0u);
  for (const auto& [index, word] : program_->ram_init) ram_[index] = word;
  cp0_ = Cp0{};
  board_.clear();
  switch_reads_ = 0;
  exception_.reset();
  bus_error_.reset();
  delayed_ = {};
}

void Core::set_pc(uint32_t pc) { pc_ = pc, npc_ = pc + 4, bd_ = false; }

// The instruction counts, the board log and the switch position are kept, so the limits go on
// counting across programs. boot_words_ and idle_ are copies of the program's values and must
// change together with it.
void Core::load(std::shared_ptr<const Program> program) {
  program_ = std::move(program);
  boot_words_ = static_cast<uint32_t>(program_->slots.size());
  idle_ = program_->idle;
  exception_.reset();
  bus_error_.reset();
  delayed_ = {};
}

Outcome Core::run() {
  PlainPolicy plain;
  return run(plain);
}

std::optional<End> Core::step() {
  PlainPolicy plain;
  return step(plain);
}

// The number wraps to the 32 general registers, so 33 writes register 1, and a write to 0 or 32 is
// dropped to keep $zero at 0.
void Core::set_reg(unsigned r, uint32_t value) {
  if ((r & 31) != 0) regs_[r & 31] = value;
}

Outcome Core::outcome(End end) const {
  return Outcome{end, retired_, exception_, end == End::bus_error ? bus_error_ : std::nullopt, pc_};
}

std::optional<uint32_t> Core::peek(uint32_t vaddr) const {
  if (!map::unmapped(vaddr) || vaddr % 4 != 0) return std::nullopt;
  const uint32_t phys = map::physical(vaddr);
  if (map::in_ram(phys)) return ram_[phys / 4];
  // The subtraction is unsigned: an address below boot memory wraps to a large offset and fails
  // this one comparison.
  if (const uint32_t off = phys - map::kBootPhysical; off < program_->boot_bytes)
    return program_->word(off / 4);
  return std::nullopt;
}

bool Core::poke(uint32_t vaddr, uint32_t value) {
  if (!map::unmapped(vaddr) || vaddr % 4 != 0) return false;
  const uint32_t phys = map::physical(vaddr);
  if (!map::in_ram(phys)) return false;
  ram_[phys / 4] = value;
  ram_dirty_ = true;
  return true;
}

// A trap is left to the caller to raise, while a bus error is recorded here. Alignment and
// privilege are tested first, so a misaligned pc traps even where nothing answers.
Core::Fetch Core::fetch_slow(uint32_t pc, Slot& out) {
  // In user mode only kuseg may be reached, where this board has nothing.
  if (pc % 4 != 0 || (cp0_.user_mode() && pc >= map::kKseg0)) return Fetch::trap;
  if (map::unmapped(pc)) {
    const uint32_t phys = map::physical(pc);
    if (const uint32_t off = phys - map::kBootPhysical; off < program_->boot_bytes) {
      // Marked slots read their neighbours, which only a fetch from the slots themselves has.
      out = off / 4 < boot_words_ ? unmarked(program_->slots[off / 4]) : predecode(0);
      return Fetch::slot;
    }
    if (map::in_ram(phys)) {
      // The idle address yields a stop slot in place of its instruction. Other RAM words are
      // decoded at each fetch through here, so code written by an earlier store is seen.
      out = pc == idle_ ? Slot{kStop, 0, 0, 0, static_cast<uint32_t>(End::idle)}
                        : predecode(ram_[phys / 4]);
      return Fetch::slot;
    }
  }
  bus_fault(pc, pc, BusCycle::fetch);
  return Fetch::bus_error;
}

std::optional<End> Core::load_slow(uint32_t pc, uint32_t address, uint32_t& value, uint32_t lanes) {
  if (const uint32_t off = address - program_->board; off < object::kBoardPageBytes) {
    const BoardRegInfo* r = board_register(off & ~3u);
    // Only a whole-word read of a register the image does not write is answered. Other loads in
    // the board page fall through to the bus fault and are not tried as RAM or boot memory.
    if (r && !r->written && lanes == ~0u) {
      if (board_.size() >= options_.board_limit) return End::limit;
      const auto& sched = options_.fast_switch;
      // With the list {0, 1} the reads give 0, 1, 1 and so on: the index stops at the last entry.
      value = sched.empty() ? 1u : sched[std::min<uint64_t>(switch_reads_, sched.size() - 1)];
      ++switch_reads_;
      record(false, address & ~3u, *r, value);
      return std::nullopt;
    }
  } else if (map::unmapped(address)) {
    const uint32_t phys = map::physical(address);
    if (map::in_ram(phys)) {
      value = ram_[phys / 4];
      return std::nullopt;
    }
    if (const uint32_t off = phys - map::kBootPhysical; off < program_->boot_bytes) {
      value = program_->word(off / 4);
      return std::nullopt;
    }
  }
  bus_fault(pc, address, BusCycle::load, lanes);
  return End::bus_error;
}

std::optional<End> Core::store_slow(uint32_t pc, uint32_t address, uint32_t value, uint32_t lanes) {
  if (const uint32_t off = address - program_->board; off < object::kBoardPageBytes) {
    const BoardRegInfo* r = board_register(off & ~3u);
    if (r && r->written && lanes == ~0u) {
      if (board_.size() >= options_.board_limit) return End::limit;
      record(true, address & ~3u, *r, value);
      return std::nullopt;
    }
  } else if (map::unmapped(address) && map::in_ram(map::physical(address))) {
    uint32_t& w = ram_[map::physical(address) / 4];
    // The value is already in its lanes: storing byte 0xab with lanes 0x0000ff00 turns 0x11223344
    // into 0x1122ab44.
    w = (w & ~lanes) | value;
    return std::nullopt;
  }
  bus_fault(pc, address, BusCycle::store, lanes);
  return End::bus_error;
}

void Core::record(bool write, uint32_t address, const BoardRegInfo& r, uint32_t value) {
  board_.push_back(BoardAccess{write, address, r.reg, value});
  if (options_.on_board) options_.on_board(board_.back());
}

uint32_t Core::take_exception(ExcCode code, uint32_t pc, bool delay_slot, uint32_t bad_address,
                              unsigned coprocessor) {
  const bool address_error = code == ExcCode::address_load || code == ExcCode::address_store;
  // EPC names the branch so that a return runs it again together with its slot: an exception at
  // 0x104 in a slot gives 0x100. Under the epc_slot fault it stays 0x104.
  const bool to_branch = delay_slot && !options_.faults.effects().epc_slot;
  Exception e{code, pc, to_branch ? pc - 4 : pc, delay_slot, address_error ? bad_address : 0};
  if (address_error) cp0_.bad_vaddr = bad_address;
  exception_ = e;
  return cp0_.enter(static_cast<uint8_t>(code), e.epc, delay_slot, coprocessor);
}

std::pair<ExcCode, unsigned> Core::invalid_cause(uint32_t word) const {
  // COPz, LWCz and SWCz of coprocessors 1 to 3, which this core does not have: unusable while
  // Status.CUz is clear, as an R3000 without them runs; with CUz set no coprocessor answers.
  const uint32_t opcode = word >> 26, z = opcode & 3;
  // The upper four opcode bits pick the group: 4 is COPz, 12 LWCz and 14 SWCz. Opcode 0x31 gives
  // group 12 and z 1, so bit 29 of Status decides.
  const bool coprocessor = z != 0 && (opcode >> 2 == 4 || opcode >> 2 == 12 || opcode >> 2 == 14);
  if (coprocessor && !(cp0_.status & (1u << (28 + z)))) return {ExcCode::coprocessor_unusable, z};
  return {ExcCode::reserved_instruction, 0};
}

void Core::bus_fault(uint32_t pc, uint32_t address, BusCycle cycle, uint32_t lanes) {
  // Each byte lane is eight mask bits, so ~0u records 4 bytes and 0x0000ff00 records 1.
  bus_error_ = BusError{pc, address, cycle, static_cast<uint8_t>(std::popcount(lanes) / 8)};
}

}  // namespace bp::core
