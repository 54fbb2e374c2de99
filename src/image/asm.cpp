// Line-by-line module writer.
#include "image/asm.hpp"

namespace bp::image {

using isa::Op;

std::size_t Module::word_count() const {
  std::size_t n = 0;
  for (const Line& l : lines) n += l.instrs.size();
  return n;
}

Line& Asm::cur() {
  if (m_.lines.empty()) m_.lines.emplace_back();
  return m_.lines.back();
}

Asm& Asm::line(std::string comment) {
  m_.lines.emplace_back();
  m_.lines.back().comment = std::move(comment);
  return *this;
}

Asm& Asm::label(std::string name) {
  Line& l = cur();
  l.labels.push_back({l.instrs.size(), std::move(name)});
  return *this;
}

Asm& Asm::word(uint32_t w) {
  cur().instrs.push_back({w, Fix::none, {}});
  return *this;
}

Asm& Asm::words(const Words& ws) {
  for (uint8_t i = 0; i < ws.n; ++i) word(ws.w[i]);
  return *this;
}

Asm& Asm::fixup(uint32_t w, Fix fix, std::string target) {
  cur().instrs.push_back({w, fix, std::move(target)});
  return *this;
}

Asm& Asm::la(isa::Reg r, std::string label) {
  fixup(isa::lui(r, 0), Fix::hi, label);
  return fixup(isa::imm(Op::addiu, r, r, 0), Fix::lo, std::move(label));
}

Asm& Asm::beq(isa::Reg rs, isa::Reg rt, std::string target) {
  return fixup(isa::branch(Op::beq, rs, rt, 0), Fix::branch, std::move(target));
}
Asm& Asm::bne(isa::Reg rs, isa::Reg rt, std::string target) {
  return fixup(isa::branch(Op::bne, rs, rt, 0), Fix::branch, std::move(target));
}
Asm& Asm::j(std::string target) { return fixup(isa::jump(Op::j, 0), Fix::jump, std::move(target)); }
Asm& Asm::jal(std::string target) {
  return fixup(isa::jump(Op::jal, 0), Fix::jump, std::move(target));
}

}  // namespace bp::image
