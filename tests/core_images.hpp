// Small hand-made boot images for the core and run tests: code at the reset vector, optional
// extra segments and symbols, written with the image layer's ELF writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/image.hpp"
#include "isa/isa.hpp"
#include "object/build_note.hpp"
#include "object/case_map.hpp"
#include "object/elf_write.hpp"

namespace bp::test {

namespace elf = object::elf;

struct ExtraSegment {
  uint32_t vaddr;
  uint32_t paddr;
  std::vector<uint32_t> words;
};

inline std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words) object::put32(b, w);
  return b;
}

inline elf::Symbol symbol(std::string name, uint32_t value, uint32_t size = 0,
                          uint8_t bind = elf::STB_LOCAL, uint8_t type = elf::STT_NOTYPE) {
  elf::Symbol s;
  s.name = std::move(name), s.value = value, s.size = size, s.bind = bind, s.type = type;
  return s;
}

// `note` and `cases`, when not empty, are the contents of a note section and a case map.
inline std::vector<uint8_t> make_elf(const std::vector<uint32_t>& code,
                                     const std::vector<ExtraSegment>& extra = {},
                                     const std::vector<elf::Symbol>& symbols = {},
                                     const std::vector<uint8_t>& note = {},
                                     const std::vector<uint8_t>& cases = {}) {
  elf::File f;
  f.entry = 0xBFC00000;
  elf::Section text;
  text.name = ".text", text.flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
  text.addr = 0xBFC00000, text.align = 16, text.data = bytes_of(code), text.file_offset = 0x1000;
  f.sections.push_back(text);
  f.segments.push_back({".text", 0xBFC00000, elf::PF_R | elf::PF_X});
  for (size_t i = 0; i < extra.size(); ++i) {
    const std::string name = ".data" + std::to_string(i);
    elf::Section data;
    data.name = name, data.flags = elf::SHF_ALLOC | elf::SHF_WRITE;
    data.addr = extra[i].vaddr, data.align = 4, data.data = bytes_of(extra[i].words);
    f.sections.push_back(data);
    f.segments.push_back({name, extra[i].paddr, elf::PF_R | elf::PF_W});
  }
  for (elf::Symbol s : symbols) {
    if (s.section.empty()) s.section = ".text";
    f.symbols.push_back(s);
  }
  if (!note.empty()) {
    elf::Section n = elf::section(std::string(object::kBuildNoteSection), elf::SHT_NOTE, 0, 0, 4);
    n.data = note;
    f.sections.push_back(n);
  }
  if (!cases.empty()) {
    elf::Section c = elf::section(std::string(object::kCaseMapSection), elf::SHT_PROGBITS, 0, 0, 4);
    c.data = cases;
    f.sections.push_back(c);
  }
  return elf::write(f);
}

inline core::Image make_image(const std::vector<uint32_t>& code,
                              const std::vector<ExtraSegment>& extra = {},
                              const std::vector<elf::Symbol>& symbols = {},
                              const std::vector<uint8_t>& note = {}) {
  auto r = core::load_elf(make_elf(code, extra, symbols, note));
  if (!r) throw std::runtime_error("test image rejected: " + r.error());
  return r.value();
}

// Shorthands for writing programs.
using isa::Op;
using isa::Reg;
inline uint32_t li(Reg r, int16_t v) {
  return isa::imm(Op::addiu, r, Reg::zero, static_cast<uint16_t>(v));
}
inline uint32_t beq_zero(int16_t words) {
  return isa::branch(Op::beq, Reg::zero, Reg::zero, words);
}
constexpr uint32_t kNop = isa::kNop;
constexpr uint32_t kVector = 0xBFC00180, kExcLoop = 0xBFC00380, kIdle = 0xBFC00100;

// The address of a word of the code, counted from the reset vector.
constexpr uint32_t at(int word) { return 0xBFC00000u + 4u * static_cast<uint32_t>(word); }

// `value` into `r` with lui and ori.
inline std::vector<uint32_t> li32(Reg r, uint32_t value) {
  return {isa::lui(r, static_cast<uint16_t>(value >> 16)),
          isa::imm(Op::ori, r, r, static_cast<uint16_t>(value))};
}
inline std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `code` from the reset vector and `handler` from the general vector, with the idle loop named at
// 0xBFC00100 (the code stays below it); the exception loop at 0xBFC00380 ends a run that reaches
// it.
inline core::Image with_handler(std::vector<uint32_t> code, const std::vector<uint32_t>& handler,
                                const std::vector<ExtraSegment>& extra = {}) {
  if (!handler.empty()) {
    code.resize((kVector - 0xBFC00000) / 4, kNop);
    code.insert(code.end(), handler.begin(), handler.end());
  }
  return make_image(code, extra, {symbol("test_finish", kIdle, 4)});
}

// A policy that watches every instruction, and so makes the core run each one alone.
struct StepwisePolicy {
  static constexpr bool kObserve = true;
  void on_execute(const core::Core&, uint32_t, const core::Slot&) {}
};

}  // namespace bp::test
