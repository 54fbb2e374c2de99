// What the ALU, shift and memory tests share: worked examples of results, the default image built
// once per test binary, and the case lines of a routine in it (case k on source line 9 + k).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/image_build.hpp"
#include "image/module.hpp"
#include "inst/catalogue.hpp"
#include "vectors/vector_set.hpp"

namespace bp::fixture {

// Operand A, operand B as a record holds it (rt, immediate field or shift amount), the result.
struct ResultRow {
  isa::Op op;
  uint32_t a, b, expected;
};
inline void expect_results(std::span<const ResultRow> rows) {
  for (const ResultRow& r : rows)
    EXPECT_EQ(vectors::expected_value(r.op, r.a, r.b), r.expected)
        << isa::info(r.op).mnemonic << std::hex << " 0x" << r.a << " 0x" << r.b;
}

inline const files::Output& default_image() {
  static const files::Output o = files::build_image();
  return o;
}

// Index of routine `number`'s module in the linked image.
inline std::size_t module_index(const image::Linked& l, int number) {
  for (std::size_t i = 0; i < l.modules.size(); ++i)
    if (l.modules[i].number == number) return i;
  throw std::runtime_error("no module for routine " + std::to_string(number));
}

inline std::size_t case_line(std::size_t k) { return 9 + k - image::kFirstSourceLine; }

// The words of case k (from 1) of routine `number`, and their address in the image.
inline std::vector<uint32_t> case_words(const image::Linked& l, int number, std::size_t k) {
  std::vector<uint32_t> out;
  for (const image::Instr& i : l.modules[module_index(l, number)].lines.at(case_line(k)).instrs)
    out.push_back(i.word);
  return out;
}
inline uint32_t case_address(const image::Linked& l, int number, std::size_t k) {
  return l.placements[module_index(l, number)].line_address.at(case_line(k));
}
inline uint32_t inst_error(const image::Linked& l, int number) {
  return l.placements[module_index(l, number)].labels.at("inst_error");
}

}  // namespace bp::fixture
