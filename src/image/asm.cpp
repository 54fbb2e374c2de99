// Line-by-line module writer.
#include "image/asm.hpp"

#include <algorithm>
#include <utility>

namespace bp::image {

using isa::Op;

std::size_t Module::word_count() const {
  std::size_t n = 0;
  for (const Line& l : lines) n += l.instrs.size();
  return n;
}

// A load into $zero never counts, since that register stays 0 whatever is loaded.
bool uses_loaded(uint32_t previous, uint32_t next) {
  const isa::Decoded p = isa::decode(previous);
  return isa::is_load(p.op) && p.rt != 0 && isa::reads_register(isa::decode(next), p.rt);
}

Asm::Asm(Module& m, LoadTiming timing) : m_(m), timing_(timing) {
  // Names already in the module are indexed first, so a later fixup to one of them reuses its
  // entry.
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

// The position the next word on this line would take: with three words on the line, instr is 3. As
// the end of a case it is therefore exclusive.
Position Asm::here() {
  const Line& l = cur();
  return {m_.lines.size() - 1, l.instrs.size()};
}

Position Asm::last() {
  Position p = here();
  --p.instr;  // the instruction just emitted, which is on the current line
  return p;
}

// The open case must be closed before the new line starts, or its end would fall on the new case's
// line.
Asm& Asm::case_line(std::string comment) {
  close_case();
  line(std::move(comment));
  Case c;
  c.number = ++cases_;
  c.begin = here();
  m_.cases.push_back(std::move(c));
  case_open_ = true;
  return *this;
}

void Asm::close_case() {
  // Clearing the flag as it is read makes a second call, or one before the first case, do nothing.
  if (!std::exchange(case_open_, false)) return;
  m_.cases.back().end = here();
}

Asm& Asm::check(Check c) {
  // Call this right after emitting the compare, on the same line, because last() steps back from
  // the current end. Outside an open case, a compare at instr 3 gets a case of its own from 3 to
  // 5.
  const Position at = last();
  c.at = at;
  if (!case_open_) {
    Case alone;
    alone.begin = at;
    alone.end = {at.line, at.instr + 2};  // the compare and its delay slot
    m_.cases.push_back(std::move(alone));
  }
  m_.cases.back().checks.push_back(std::move(c));
  return *this;
}

Asm& Asm::label(std::string name) {
  Line& l = cur();
  // The label stores the count of words before it, so it names whichever word is appended next, a
  // gap nop included.
  l.labels.push_back({l.instrs.size(), std::move(name)});
  return *this;
}

namespace {

// Lines of a module come in runs of the same shape, the cases of a routine: a line gets room for
// as many words as the line before it had, which spares most lines any growing.
void append(std::vector<Line>& lines, const Instr& in) {
  Line& l = lines.back();
  if (l.instrs.empty() && lines.size() > 1)
    l.instrs.reserve(std::max<std::size_t>(lines[lines.size() - 2].instrs.size(), 1));
  l.instrs.push_back(in);
}

}  // namespace

void Asm::gap_after_load(uint32_t w) {
  if (timing_ != LoadTiming::delay_slot) return;
  // Only the last word emitted matters, and it may be several empty lines back. The nop goes on
  // the current line, in front of the word about to be appended.
  for (auto l = m_.lines.rbegin(); l != m_.lines.rend(); ++l) {
    if (l->instrs.empty()) continue;
    if (uses_loaded(l->instrs.back().word, w)) append(m_.lines, {isa::kNop, Fix::none, 0});
    return;
  }
}

Asm& Asm::word(uint32_t w) {
  cur();
  gap_after_load(w);
  append(m_.lines, {w, Fix::none, 0});
  return *this;
}

Asm& Asm::words(const Words& ws) {
  for (uint8_t i = 0; i < ws.n; ++i) word(ws.w[i]);
  return *this;
}

Asm& Asm::fixup(uint32_t w, Fix fix, std::string target) {
  // Instructions hold an index into the module's names, so fixups to the same target share one
  // entry.
  const auto [it, added] =
      name_index_.try_emplace(std::move(target), static_cast<uint32_t>(m_.names.size()));
  if (added) m_.names.push_back(it->first);
  // The line must exist before the gap check and the append, which both write to the last line.
  cur();
  gap_after_load(w);
  append(m_.lines, {w, fix, it->second});
  return *this;
}

// Targets in the part index its own name table and are renumbered for this one: if its name 0 is
// already entry 5 here, target 0 becomes 5. Only lines and names are taken over, not cases.
Asm& Asm::splice(const Module& part) {
  std::vector<uint32_t> index(part.names.size());
  for (std::size_t i = 0; i < part.names.size(); ++i) {
    const auto [it, added] =
        name_index_.try_emplace(part.names[i], static_cast<uint32_t>(m_.names.size()));
    if (added) m_.names.push_back(it->first);
    index[i] = it->second;
  }
  for (const Line& l : part.lines) {
    m_.lines.push_back(l);
    for (Instr& in : m_.lines.back().instrs)
      if (in.fix != Fix::none) in.target = index[in.target];
  }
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
Asm& Asm::branch(isa::Op op, isa::Reg rs, isa::Reg rt, std::string target) {
  const uint32_t w =
      op == Op::beq || op == Op::bne ? isa::branch(op, rs, rt, 0) : isa::branch_zero(op, rs, 0);
  return fixup(w, Fix::branch, std::move(target));
}
Asm& Asm::j(std::string target) { return fixup(isa::jump(Op::j, 0), Fix::jump, std::move(target)); }
Asm& Asm::jal(std::string target) {
  return fixup(isa::jump(Op::jal, 0), Fix::jump, std::move(target));
}

}  // namespace bp::image
