// The record that closes the code: which general registers the start-up module uses, in the
// layout of the MIPS ELF register-information record. Nothing in the image reads it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/layout.hpp"
#include "image/module.hpp"

namespace bp::files {

// Bit n set when some word reads or writes general register n ($zero never counts; jal and the
// linking branches write $ra).
uint32_t registers_used(const std::vector<uint32_t>& words);
uint32_t registers_used(const image::Module& m);

// General-register mask, four coprocessor register masks, global-pointer value.
inline constexpr std::size_t kRegInfoWords = 6;
std::array<uint32_t, kRegInfoWords> register_info(uint32_t gpr_mask);

// Appends the record for the first module (the start module) to the text at the next 16-byte
// boundary behind the last module, zero words between; returns the record's address.
uint32_t append_closing_record(image::Linked& linked);

}  // namespace bp::files
