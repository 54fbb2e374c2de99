// Places an executable's segments on the board: boot memory, RAM, or the reason neither holds it.
#include "core/image.hpp"

#include <algorithm>
#include <optional>

#include "core/memory_map.hpp"
#include "object/build_note.hpp"

namespace bp::core {

namespace {

// Places a segment on the board, or says why it cannot be.
std::optional<std::string> place(Segment& s) {
  // The sum is taken in 64 bits because a segment near the top of the address space would wrap in
  // 32 and pass the range test below.
  const uint64_t vend = uint64_t{s.vaddr} + s.memsz;
  // The end is exclusive, so a segment may finish exactly at 0xC0000000.
  if (!map::unmapped(s.vaddr) || vend > uint64_t{map::kKseg0} + map::kUnmappedSpan)
    return "segment at " + hex_address(s.vaddr) + " is not in kseg0/kseg1";
  const uint32_t phys = map::physical(s.vaddr);
  // The load address may be given as a kseg0/kseg1 address or as a physical one; only the former
  // is masked. 0xBFC02000 and 0x1FC02000 both give 0x1FC02000.
  const uint32_t load = map::unmapped(s.paddr) ? map::physical(s.paddr) : s.paddr;
  // Testing start against base first keeps the subtraction from wrapping. The size is memsz, so
  // space beyond the bytes held in the file has to fit too.
  auto fits = [&](uint32_t start, uint32_t base, uint32_t bytes) {
    return start >= base && uint64_t{start} - base + s.memsz <= bytes;
  };
  if (map::in_boot(phys)) {
    if (!fits(phys, map::kBootPhysical, map::kBootMax))
      return "segment at " + hex_address(s.vaddr) + " runs past the end of boot memory";
    s.region = Region::boot, s.offset = phys - map::kBootPhysical;
    return std::nullopt;
  }
  if (map::in_ram(phys)) {
    // A segment that runs in RAM but is loaded in boot memory is recorded where it is stored: with
    // a load address of 0xBFC02000 its region is boot and its offset 0x2000.
    if (map::in_boot(load)) {
      if (!fits(load, map::kBootPhysical, map::kBootMax))
        return "segment loaded at " + hex_address(s.paddr) + " runs past the end of boot memory";
      s.region = Region::boot, s.offset = load - map::kBootPhysical;
      return std::nullopt;
    }
    if (!fits(phys, 0, map::kRamBytes))
      return "segment at " + hex_address(s.vaddr) + " runs past the end of RAM";
    s.region = Region::ram, s.offset = phys;
    return std::nullopt;
  }
  return "segment at " + hex_address(s.vaddr) + " is neither in boot memory nor in RAM";
}

// Regions and offsets are set for every segment first, since the overlap test and the boot size
// both read them. Returns nothing on success; on failure the image may be partly placed.
std::optional<std::string> place_all(Image& img) {
  for (Segment& s : img.segments)
    if (auto why = place(s)) return why;
  std::vector<const Segment*> order;
  for (const Segment& s : img.segments) order.push_back(&s);
  // Sorting pointers leaves the image's own segment order alone. Once ordered by region and
  // offset, any overlap shows up between some pair of neighbours, so one pass is enough. Segments
  // that merely touch are accepted.
  std::sort(order.begin(), order.end(), [](const Segment* x, const Segment* y) {
    return std::pair(x->region, x->offset) < std::pair(y->region, y->offset);
  });
  for (size_t i = 1; i < order.size(); ++i) {
    const Segment &p = *order[i - 1], &q = *order[i];
    if (p.region == q.region && uint64_t{p.offset} + p.memsz > q.offset)
      return "segments at " + hex_address(p.vaddr) + " and " + hex_address(q.vaddr) + " overlap";
  }
  uint64_t boot_end = 0;
  for (const Segment& s : img.segments)
    if (s.region == Region::boot) boot_end = std::max(boot_end, uint64_t{s.offset} + s.memsz);
  const uint64_t g = map::kBootGranule;
  // Rounds up to whole granules with at least one: an end of 0 gives 0x10000, and 0x10001 gives
  // 0x20000.
  img.boot_bytes = static_cast<uint32_t>(std::max<uint64_t>(g, (boot_end + g - 1) / g * g));
  // The board page is tested against the exact end of the segments, not the rounded size.
  if (auto why = object::board_problem(img.built.board, static_cast<uint32_t>(boot_end)))
    return "the build note's board page " + *why;
  return std::nullopt;
}

}  // namespace

// The first symbol of that name wins when there are duplicates. The pointer refers into the
// symbols vector, so it lasts only while that vector is unchanged.
const object::Symbol* Image::find(std::string_view name) const {
  for (const object::Symbol& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

Result<Image> load_elf(std::span<const uint8_t> file) {
  auto exe = object::read_executable(file);
  if (!exe) return Error{exe.error()};
  auto built = object::read_build_note(file);
  if (!built) return Error{built.error()};
  auto img = place_image(exe.value().entry, std::move(exe.value().segments), built.value());
  // Symbols are attached only once placement has succeeded; placing needs none of them.
  if (img) img.value().symbols = std::move(exe.value().symbols);
  return img;
}

Result<Image> place_image(uint32_t entry, std::vector<object::LoadSegment> segments,
                          const object::BuildOptions& built) {
  Image img;
  img.entry = entry;
  img.built = built;
  for (object::LoadSegment& s : segments) {
    Segment placed;
    // Moves only the inherited part; region and offset keep their defaults until place_all sets
    // them.
    static_cast<object::LoadSegment&>(placed) = std::move(s);
    img.segments.push_back(std::move(placed));
  }
  if (auto why = place_all(img)) return Error{*why};
  return img;
}

}  // namespace bp::core
