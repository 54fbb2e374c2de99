// ELF32 executable reader. Every field is read through ByteCursor, and every offset and size is
// checked in 64-bit arithmetic before it is used, so a truncated or hostile file yields a reason,
// never a read past its end.
#include "object/elf_read.hpp"

#include <optional>

#include "object/elf_records.hpp"
#include "object/elf_sections.hpp"

namespace bp::object {

namespace {

Error fail(std::string reason) { return Error{std::move(reason)}; }

std::optional<std::string> read_segments(std::span<const uint8_t> file, const elf::Ehdr& h,
                                         Executable& exe) {
  if (h.phnum == 0) return "no loadable segment";
  if (h.phentsize < elf::Phdr::kSize) return "program header entries too small";
  ByteCursor table = ByteCursor(file, h.phoff).sub(uint64_t{h.phentsize} * h.phnum);
  if (!table.ok()) return "program headers past the end of file";
  for (uint64_t i = 0; i < h.phnum; ++i) {
    ByteCursor c = table.sub(h.phentsize);
    const elf::Phdr p = elf::Phdr::read(c);
    if (p.type != elf::PT_LOAD || p.memsz == 0) continue;
    LoadSegment s;
    s.vaddr = p.vaddr, s.paddr = p.paddr, s.memsz = p.memsz, s.flags = p.flags;
    if (p.filesz > s.memsz)
      return "segment at " + hex_address(s.vaddr) + " has more file bytes than memory";
    const auto bytes = ByteCursor(file, p.offset).bytes(p.filesz);
    if (!bytes) return "segment at " + hex_address(s.vaddr) + " lies past the end of file";
    s.bytes.assign(bytes->begin(), bytes->end());
    exe.segments.push_back(std::move(s));
  }
  if (exe.segments.empty()) return "no loadable segment";
  return std::nullopt;
}

// Every symbol of every symbol table, found by type; a file without section headers has none.
std::optional<std::string> read_symbols(std::span<const uint8_t> file, const elf::Ehdr& h,
                                        Executable& exe) {
  // An ELF header that counts no sections means no symbols, whatever the null section holds: the
  // reader does not follow extended section numbering, which no image of the board needs, so
  // such a file loads without symbols rather than being refused for its null section.
  if (h.shnum == 0) return std::nullopt;
  auto sections = read_sections(file, SectionNames::skip);
  if (!sections) return sections.error();
  const std::vector<SectionHeader>& sh = sections.value();
  for (const SectionHeader& table : sh) {
    if (table.type != elf::SHT_SYMTAB) continue;
    const uint32_t entsize = table.entsize == 0 ? elf::Sym::kSize : table.entsize;
    if (entsize < elf::Sym::kSize) return "symbol table entries too small";
    const auto entries = section_bytes(file, table);
    if (!entries) return "symbol table past the end of file";
    if (table.link >= sh.size() || sh[table.link].type != elf::SHT_STRTAB)
      return "symbol table without a string table";
    const auto strings = section_bytes(file, sh[table.link]);
    if (!strings) return "string table past the end of file";
    // The first entry is the null symbol; an entry too short for its fields ends the table.
    for (ByteCursor c(*entries, entsize); c.remaining() >= elf::Sym::kSize; c.skip(entsize)) {
      ByteCursor e = c;
      const elf::Sym sym = elf::Sym::read(e);
      ByteCursor name(*strings, sym.name_offset);
      Symbol s;
      s.name = name.cstr();
      if (!name.ok()) return "symbol name outside the string table";
      s.value = sym.value, s.size = sym.size;
      s.type = sym.type(), s.bind = sym.bind();
      exe.symbols.push_back(std::move(s));
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Executable> read_executable(std::span<const uint8_t> file) {
  ByteCursor c(file);
  const elf::Ehdr h = elf::Ehdr::read(c);
  // A cut header reads as zeros from the cut on, so the magic is checked before the cut.
  if (!h.has_magic()) return fail("not an ELF file");
  if (!c.ok()) return fail("truncated ELF header");
  if (h.ident[4] != elf::ELFCLASS32) return fail("not a 32-bit ELF file");
  if (h.ident[5] != elf::ELFDATA2LSB) return fail("not a little-endian ELF file");
  if (h.ident[6] != elf::EV_CURRENT || h.version != elf::EV_CURRENT)
    return fail("unknown ELF version");
  if (h.type != elf::ET_EXEC) return fail("not an executable ELF file");
  if (h.machine != elf::EM_MIPS) {
    std::string why = "not a MIPS ELF file (machine ";
    why += std::to_string(h.machine);
    why += ")";
    return fail(why);
  }
  Executable exe;
  exe.entry = h.entry;
  if (auto why = read_segments(file, h, exe)) return fail(*why);
  if (auto why = read_symbols(file, h, exe)) return fail(*why);
  return exe;
}

}  // namespace bp::object
