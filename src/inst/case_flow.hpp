// Pieces shared by the branch, jump and delay-slot families: the member serving a routine, the
// transfer under test emitted towards a case label, and the assembler-local names of those labels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "image/asm.hpp"
#include "inst/frame.hpp"
#include "isa/isa.hpp"
#include "vectors/case_choice.hpp"

namespace bp::inst {

// The row of a family's table of per-instruction choices that serves instruction `op`.
template <class Member, std::size_t N>
const Member& member_of(const Member (&members)[N], isa::Op op, const char* family) {
  for (const Member& m : members)
    if (m.op == op) return m;
  throw std::logic_error(std::string(isa::info(op).mnemonic) + " is not in the " + family +
                         " family");
}

// How many cases of each of a routine's parts (sets of other kinds, one after the other) it
// keeps under the build's case limit: each part a segment of its own, kept from its front.
inline std::vector<std::size_t> kept_per_part(const Context& ctx,
                                              std::initializer_list<std::size_t> sizes) {
  const std::vector<std::size_t> parts(sizes);
  std::vector<std::size_t> kept(parts.size(), 0);
  // Each part keeps a prefix of itself, so its count is how many kept indices fall in it.
  std::size_t first = 0;
  const std::vector<std::size_t> indices = vectors::kept_cases(parts, ctx.build.cases);
  for (std::size_t p = 0; p < parts.size(); first += parts[p], ++p)
    kept[p] =
        static_cast<std::size_t>(std::count_if(indices.begin(), indices.end(), [&](std::size_t i) {
          return i >= first && i < first + parts[p];
        }));
  return kept;
}

// ".L12_tag1": local to the module and kept out of the symbol table.
inline std::string case_label(int number, const char* place) {
  return ".L" + std::to_string(number) + "_" + place;
}

// The transfer `op` towards `target`: beq and bne compare rs with rt, j and jal name the label,
// jr jumps through rs, which the case has loaded with the target's address. No delay slot.
inline image::Asm& transfer(image::Asm& a, isa::Op op, isa::Reg rs, isa::Reg rt,
                            const std::string& target) {
  switch (op) {
    case isa::Op::beq: return a.beq(rs, rt, target);
    case isa::Op::bne: return a.bne(rs, rt, target);
    case isa::Op::j: return a.j(target);
    case isa::Op::jal: return a.jal(target);
    case isa::Op::jr: return a.jr(rs);
    default: throw std::logic_error("not a transfer under test");
  }
}

}  // namespace bp::inst
