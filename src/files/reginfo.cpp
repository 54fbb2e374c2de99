// Register-information record.
#include "files/reginfo.hpp"

#include <stdexcept>

#include "isa/isa.hpp"

namespace bp::files {

uint32_t registers_used(const std::vector<uint32_t>& words) {
  uint32_t mask = 0;
  for (uint32_t w : words) {
    // The decoder leaves every field the form does not use at zero, so the register fields
    // name exactly the registers the instruction reads or writes; the rd of mfc0 and mtc0 is a
    // coprocessor 0 register.
    const isa::Decoded d = isa::decode(w);
    if (d.op == isa::Op::invalid) continue;
    mask |= 1u << d.rs | 1u << d.rt;
    if (isa::info(d.op).form != isa::Form::cop0) mask |= 1u << d.rd;
    if (isa::writes(d.op) == isa::Writes::ra) mask |= 1u << isa::Reg::ra;
  }
  return mask & ~1u;
}

uint32_t registers_used(const image::Module& m) {
  std::vector<uint32_t> words;
  for (const image::Line& l : m.lines)
    for (const image::Instr& in : l.instrs) words.push_back(in.word);
  return registers_used(words);
}

std::array<uint32_t, kRegInfoWords> register_info(uint32_t gpr_mask) {
  return {gpr_mask, 0, 0, 0, 0, 0};
}

uint32_t append_closing_record(image::Linked& linked) {
  if (linked.modules.empty()) throw std::logic_error("closing record of an empty image");
  const image::Placement& last = linked.placements.back();
  const uint32_t end = last.address + last.size;
  const uint32_t at = (end + image::kModuleAlign - 1) & ~(image::kModuleAlign - 1);
  linked.text.resize((at - linked.base) / 4, 0);
  for (uint32_t w : register_info(registers_used(linked.modules.front()))) linked.text.push_back(w);
  return at;
}

}  // namespace bp::files
