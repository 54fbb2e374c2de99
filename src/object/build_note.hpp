// The note section in which an image records how it was built: an ELF note of owner "bootprobe"
// whose description is the build flags. Nothing in the image reads it; the run takes the board
// page and the load timing from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "object/build_options.hpp"
#include "object/result.hpp"

namespace bp::object {

inline constexpr std::string_view kBuildNoteSection = ".note.bootprobe";
inline constexpr std::string_view kBuildNoteOwner = "bootprobe";
inline constexpr uint32_t kBuildNoteType = 0x5354504F;  // "OPTS" as the file holds it

// The bytes of the note section recording `o`.
std::vector<uint8_t> build_note(const BuildOptions& o);

// The options the file's build note records, found among its note sections by owner and type; the
// defaults when it has none. An error when a note section or the note itself is malformed.
Result<BuildOptions> read_build_note(std::span<const uint8_t> elf);

}  // namespace bp::object
