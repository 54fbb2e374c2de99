// Writes a module line by line: each call appends instructions to the current source line, with
// symbolic targets for branches, jumps and label-address loads that layout resolves later.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "image/materialise.hpp"
#include "image/module.hpp"
#include "isa/isa.hpp"

namespace bp::image {

// How the core delivers a loaded word: to the very next instruction (interlocked), or only to
// the one after it (a load delay slot, as the R3000 has). For the latter the writer puts a nop
// between a load and a next instruction that would read the loaded register.
enum class LoadTiming : uint8_t { interlocked, delay_slot };

// Whether a core with a load delay slot would give `next`, run right after `previous`, the old
// value of a register: `previous` is a load and `next` reads its register.
bool uses_loaded(uint32_t previous, uint32_t next);
constexpr LoadTiming load_timing(bool delay_slot) {
  return delay_slot ? LoadTiming::delay_slot : LoadTiming::interlocked;
}

class Asm {
 public:
  explicit Asm(Module& m, LoadTiming timing = LoadTiming::interlocked);

  // Starts a new source line; everything emitted until the next call belongs to it.
  Asm& line(std::string comment = {});
  // Defines a label at the next instruction of the current line.
  Asm& label(std::string name);

  Asm& word(uint32_t w);
  Asm& words(const Words& ws);
  Asm& nop() { return word(isa::kNop); }

  // Constant load (materialise.hpp) and label-address load (lui %hi, addiu %lo).
  Asm& li(isa::Reg r, uint32_t v) { return words(constant_load(r, v)); }
  Asm& la(isa::Reg r, std::string label);
  // lw / sw with the displacement expansion when it does not fit 16 bits.
  Asm& lw(isa::Reg rt, int32_t displacement, isa::Reg base) {
    return words(load_store(isa::Op::lw, rt, displacement, base));
  }
  Asm& sw(isa::Reg rt, int32_t displacement, isa::Reg base) {
    return words(load_store(isa::Op::sw, rt, displacement, base));
  }

  // Transfers to a label. None of these writes its delay slot: callers emit it explicitly.
  Asm& beq(isa::Reg rs, isa::Reg rt, std::string target);
  Asm& bne(isa::Reg rs, isa::Reg rt, std::string target);
  // Any branch: beq and bne compare rs with rt; the others test rs alone.
  Asm& branch(isa::Op op, isa::Reg rs, isa::Reg rt, std::string target);
  Asm& b(std::string target) { return beq(isa::Reg::zero, isa::Reg::zero, std::move(target)); }
  Asm& beqz(isa::Reg rs, std::string target) { return beq(rs, isa::Reg::zero, std::move(target)); }
  Asm& bnez(isa::Reg rs, std::string target) { return bne(rs, isa::Reg::zero, std::move(target)); }
  Asm& j(std::string target);
  Asm& jal(std::string target);
  Asm& jr(isa::Reg rs) { return word(isa::jr(rs)); }

  // Register moves in their two encoded forms, and the copy with $zero as first source.
  Asm& move_addu(isa::Reg rd, isa::Reg rs) {
    return word(isa::r3(isa::Op::addu, rd, rs, isa::Reg::zero));
  }
  Asm& move_or(isa::Reg rd, isa::Reg rs) {
    return word(isa::r3(isa::Op::or_, rd, rs, isa::Reg::zero));
  }
  Asm& copy(isa::Reg rd, isa::Reg rt) {
    return word(isa::r3(isa::Op::addu, rd, isa::Reg::zero, rt));
  }

  // Cases. case_line starts a new source line that opens the next case of the module, closing
  // the open one; close_case closes it where the module now ends. check records a check made by
  // the instruction just emitted, into the open case, or into a case 0 of its own (the compare
  // and its delay slot) when none is open.
  Asm& case_line(std::string comment = {});
  void close_case();
  Asm& check(Check c);
  // Where the next instruction will stand, and where the one just emitted stands.
  Position here();
  Position last();
  // Appends the lines of `part`, a module written on its own, word for word: its fixups then
  // name this module's labels.
  Asm& splice(const Module& part);

  Module& module() { return m_; }

 private:
  Line& cur();
  Asm& fixup(uint32_t word, Fix fix, std::string target);
  // A nop first when the instruction before `w` in the module is a load that `w` would use.
  void gap_after_load(uint32_t w);
  Module& m_;
  LoadTiming timing_;
  std::unordered_map<std::string, uint32_t> name_index_;  // into m_.names
  bool case_open_ = false;
  int cases_ = 0;  // cases opened so far
};

}  // namespace bp::image
