// Line-by-line module writer.
#include "image/asm.hpp"

namespace bp::image {

using isa::Op;

std::size_t Module::word_count() const {
  std::size_t n = 0;
  for (const Line& l : lines) n += l.instrs.size();
  return n;
}

Asm::Asm(Module& m) : m_(m) {
  for (std::size_t i = 0; i < m_.names.size(); ++i)
    name_index_.emplace(m_.names[i], static_cast<uint32_t>(i));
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

namespace {

// A line holds a test case of a few words, most of them a constant load or two: room for them
// from the start spares the growing.
constexpr std::size_t kLineWords = 12;

void append(Line& l, const Instr& in) {
  if (l.instrs.empty()) l.instrs.reserve(kLineWords);
  l.instrs.push_back(in);
}

}  // namespace

Asm& Asm::word(uint32_t w) {
  append(cur(), {w, Fix::none, 0});
  return *this;
}

Asm& Asm::words(const Words& ws) {
  for (uint8_t i = 0; i < ws.n; ++i) word(ws.w[i]);
  return *this;
}

Asm& Asm::fixup(uint32_t w, Fix fix, std::string target) {
  const auto [it, added] =
      name_index_.try_emplace(std::move(target), static_cast<uint32_t>(m_.names.size()));
  if (added) m_.names.push_back(it->first);
  append(cur(), {w, fix, it->second});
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
