// Memory-initialisation files of the flat boot image, for loading boot memory in a simulator or
// an FPGA flow: each holds the words of image.bin in order, the word at 0xBFC00000 first, each
// read little-endian as the core fetches it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/output_file.hpp"

namespace bp::files {

// image.hex: one word a line, eight lower-case hex digits, for Verilog $readmemh.
std::string hex_file(std::span<const uint8_t> bin);
// image.coe: a block-RAM coefficient file, radix 16, the words separated by commas.
std::string coe_file(std::span<const uint8_t> bin);
// image.mif: a memory initialization file, 32 bits wide, one "address : word;" a line with word
// addresses in hex.
std::string mif_file(std::span<const uint8_t> bin);

// The same texts written to a sink.
void hex_file(TextSink& sink, std::span<const uint8_t> bin);
void coe_file(TextSink& sink, std::span<const uint8_t> bin);
void mif_file(TextSink& sink, std::span<const uint8_t> bin);

}  // namespace bp::files
