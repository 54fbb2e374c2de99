// Linker script of the image.
#include "files/linker_script.hpp"

#include "files/image_build.hpp"
#include "files/sources.hpp"
#include "isa/isa.hpp"

namespace bp::files {

namespace {

void put_address(std::string& out, uint32_t v) {
  out += "0x";
  isa::append_hex(out, v, 8);
}

}  // namespace

std::string linker_script(const image::Linked& linked) {
  std::string s =
      "/* image.ld: links the objects of the module sources, src/NAME.S assembled to src/NAME.o,\n"
      "   into the loadable bytes of image.elf. In the output folder:\n"
      "     mipsel-linux-gnu-ld -EL -T image.ld -o relinked.elf */\n"
      "ENTRY(_start)\n"
      "/* Only the code and the data are loaded: no segment for the file's own headers. */\n"
      "PHDRS\n"
      "{\n"
      "  text PT_LOAD FLAGS(5); /* R E */\n"
      "  data PT_LOAD FLAGS(6); /* RW */\n"
      "}\n"
      "SECTIONS\n"
      "{\n"
      "  .text ";
  put_address(s, linked.base);
  s += " :\n  {\n    _start = .;\n";
  for (const image::Module& m : linked.modules) s += "    " + object_path(m) + "(.text)\n";
  // The closing record is the start-up module's register information, on the next boundary.
  s += "    . = ALIGN(" + std::to_string(image::kModuleAlign) + ");\n    " +
       object_path(linked.modules.front()) + "(.reginfo)\n  } :text\n  .data ";
  put_address(s, kDataBase);
  // The modules' own data sections, all empty, come first, so that none is placed behind the
  // image's zero words.
  s += " : AT(LOADADDR(.text) + SIZEOF(.text))\n  {\n    *(.data) *(.bss)\n   ";
  for (uint32_t i = 0; i < kDataSize; i += 4) s += " LONG(0)";
  s += "\n  } :data\n"
       "  /* The other modules' register information, and the ABI flags that would be loaded. */\n"
       "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) }\n"
       "}\n";
  return s;
}

}  // namespace bp::files
