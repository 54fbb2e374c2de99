// The section-header and line-table readers on arbitrary bytes: an ELF file when the input
// starts like one, a bare .debug_line section otherwise, which then stands for its own
// .debug_line_str and .debug_str too, so that a version 5 unit's names resolve into it or past
// its end; every range found is looked up again.
#include <cstddef>
#include <cstdint>

#include "object/elf_sections.hpp"
#include "object/line_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bp::object;
  const std::span<const uint8_t> bytes(data, size);
  const bool elf =
      size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F';
  if (elf) read_sections(bytes);
  auto table = elf ? line_table_of_elf(bytes) : read_line_table(bytes, {bytes, bytes});
  if (!table) return 0;
  for (const LineTable::Range& r : table.value().ranges()) {
    const auto at = table.value().find(r.address);
    if (!at) __builtin_trap();  // a range covers its own first address
    table.value().find(r.end - 1);
  }
  return 0;
}
