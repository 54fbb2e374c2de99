// ELF composition of the boot image.
#include "files/image_elf.hpp"

#include "files/case_map.hpp"
#include "files/debug_data.hpp"
#include "files/image_build.hpp"
#include "files/link_map.hpp"
#include "object/build_note.hpp"
#include "object/elf_write.hpp"

namespace bp::files {

namespace el = object::elf;

namespace {

std::vector<uint8_t> text_bytes(const image::Linked& linked) {
  std::vector<uint8_t> b;
  object::put32s(b, linked.text);
  return b;
}

// Address and flags are both 0: without SHF_ALLOC the section takes up no memory in the running
// image.
el::Section unloaded(std::string name, uint32_t type, std::vector<uint8_t> data,
                     uint32_t align = 1) {
  el::Section s = el::section(std::move(name), type, 0, 0, align);
  s.data = std::move(data);
  return s;
}

// ELF wants a loadable segment's file offset and virtual address to agree modulo its alignment.
// The code's pair, 0x10000 and 0xBFC00000, both leave 0, so moving either needs the other checked.
constexpr uint32_t kSegmentAlign = 0x10000;
constexpr uint32_t kTextFileOffset = 0x10000;
// EF_MIPS_NOREORDER | EF_MIPS_ABI_O32, architecture MIPS I.
constexpr uint32_t kElfFlags = 0x00001001;

}  // namespace

std::vector<uint8_t> image_elf(const image::Linked& linked, const object::BuildOptions& build) {
  el::File f;
  // Execution starts at the first word of the code section.
  f.entry = linked.base;
  f.flags = kElfFlags;

  el::Section text =
      el::section(".text", el::SHT_PROGBITS, el::SHF_ALLOC | el::SHF_EXECINSTR, linked.base, 16);
  text.data = text_bytes(linked);
  text.file_offset = kTextFileOffset;
  // Taken while text still holds its bytes, which are moved into f below. The data's file offset
  // is this end rounded up: 0x12340 bytes of code end at 0x22340 and put .data at 0x30000.
  const uint32_t text_end = kTextFileOffset + static_cast<uint32_t>(text.data.size());

  el::Section data =
      el::section(".data", el::SHT_PROGBITS, el::SHF_ALLOC | el::SHF_WRITE, kDataBase, 16);
  data.data.assign(kDataSize, 0);
  // Same residue as the virtual address modulo the segment alignment.
  data.file_offset = (text_end + kSegmentAlign - 1) / kSegmentAlign * kSegmentAlign;

  // Each member is moved into its own section below, so dw is spent afterwards.
  object::dwarf::Sections dw = debug_sections(linked);
  f.sections.push_back(std::move(text));
  f.sections.push_back(std::move(data));
  f.sections.push_back(unloaded(".debug_aranges", el::SHT_MIPS_DWARF, std::move(dw.aranges)));
  f.sections.push_back(unloaded(".pdr", el::SHT_PROGBITS, procedure_descriptors(linked), 4));
  f.sections.push_back(unloaded(".debug_line", el::SHT_MIPS_DWARF, std::move(dw.line)));
  f.sections.push_back(unloaded(".debug_info", el::SHT_MIPS_DWARF, std::move(dw.info)));
  f.sections.push_back(unloaded(".debug_abbrev", el::SHT_MIPS_DWARF, std::move(dw.abbrev)));
  f.sections.push_back(unloaded(std::string(object::kCaseMapSection), el::SHT_PROGBITS,
                                object::case_map_bytes(case_map(linked)), 4));
  // The default image has no note, so that it stays as it was before there were options.
  if (!build.is_default())
    f.sections.push_back(unloaded(std::string(object::kBuildNoteSection), el::SHT_NOTE,
                                  object::build_note(build), 4));
  // The data's initial words are stored right behind the code.
  f.segments = {{".text", linked.base, el::PF_R | el::PF_X, kSegmentAlign},
                {".data", linked.end(), el::PF_R | el::PF_W, kSegmentAlign}};
  // The symbols name their sections as text, so .text and .data here must keep the spelling used
  // in image_symbols.
  f.symbols = image_symbols(linked);
  return el::write(std::move(f));
}

}  // namespace bp::files
