// The case map: a non-loaded section in which an image records, for every case of its routines,
// where the case stands, the checks it makes and the values it expects, so that a report names
// the failing case from what the builder knew. Fixed-size little-endian records, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "object/result.hpp"

namespace bp::object {

inline constexpr std::string_view kCaseMapSection = ".bootprobe.cases";
inline constexpr uint32_t kCaseMapMagic = 0x4D435042;  // "BPCM" as the file holds it
inline constexpr uint16_t kCaseMapVersion = 1;

// Header, 28 bytes: magic, version (u16), the sizes of the header and of the three records (u16
// each), a zero u16, then the counts of routines, cases and checks (u32 each).
inline constexpr uint16_t kCaseMapHeaderSize = 28;
inline constexpr uint16_t kRoutineRecordSize = 28;
inline constexpr uint16_t kCaseRecordSize = 20;
inline constexpr uint16_t kCheckRecordSize = 12;

// What a check holds a register against (the same as the builder's kinds, in their order).
enum class CheckKind : uint8_t {
  value,         // `expected`, which the other register holds at the compare
  reference,     // the other register, computed by the case the same way off the path under test
  failure_jump,  // none: the branch is reached only when the case has failed
};
inline constexpr uint8_t kCheckKinds = 3;

// Routine record: number, first address, end address (past its code), first case, case count
// (u32 each), then the mnemonic of its instruction under test, NUL-padded to 8 bytes.
struct RoutineCases {
  uint32_t number = 0;
  uint32_t start = 0, end = 0;
  uint32_t first_case = 0, case_count = 0;
  std::string mnemonic;
};

// Case record: first address, end address, case number (0 for a check outside every case), first
// check, check count (u32 each). A case's checks lie in its range.
struct CaseRecord {
  uint32_t start = 0, end = 0;
  uint32_t number = 0;
  uint32_t first_check = 0, check_count = 0;
};

// Check record: the branch's address and the expected value (u32 each), the compared register,
// the other register, the kind and a zero byte.
struct CheckRecord {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint8_t reg = 0, other = 0;
  CheckKind kind = CheckKind::value;
};

// The routines in address order, each with its cases in address order.
struct CaseMap {
  std::vector<RoutineCases> routines;
  std::vector<CaseRecord> cases;
  std::vector<CheckRecord> checks;

  // The routine whose code holds the address.
  const RoutineCases* routine_at(uint32_t address) const;
  // The check whose branch stands at the address, with its case and routine.
  struct Found {
    const RoutineCases* routine;
    const CaseRecord* kase;
    const CheckRecord* check;
  };
  std::optional<Found> check_at(uint32_t address) const;
  std::span<const CheckRecord> checks_of(const CaseRecord& c) const {
    return std::span(checks).subspan(c.first_check, c.check_count);
  }

  // Derived by the reader (and by index()): the case of each check and the routine of each case.
  std::vector<uint32_t> case_of_check, routine_of_case;
  void index();
};

std::vector<uint8_t> case_map_bytes(const CaseMap& m);

// The file's case map; nothing when it has no case map section. An error when the section is
// there but malformed, or of a version this reader does not know.
Result<std::optional<CaseMap>> read_case_map(std::span<const uint8_t> elf);
// The same from the section's bytes.
Result<CaseMap> parse_case_map(std::span<const uint8_t> section);

}  // namespace bp::object
