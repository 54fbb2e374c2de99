// The case map, both ways.
#include "object/case_map.hpp"

#include <algorithm>

#include "object/bytes.hpp"
#include "object/elf_sections.hpp"

namespace bp::object {

namespace {

// Together with five u32 fields, these 8 bytes make up the 28 of kRoutineRecordSize, so the two
// constants must change together.
constexpr std::size_t kMnemonicSize = 8;

// Subtracting instead of adding keeps the test free of 32-bit wraparound. With first 5, count
// 0xFFFFFFFF and size 10, the sum would wrap to 4 and pass, while here count is compared with 5
// and fails.
bool within(uint32_t first, uint32_t count, std::size_t size) {
  return first <= size && count <= size - first;
}

}  // namespace

// Inverts the ranges held in the records, so that a lookup goes from a check to its case and on to
// its routine without a search. The writes are not bounds-checked: every range must already lie
// inside its vector, and a change to the records calls for another run.
void CaseMap::index() {
  case_of_check.assign(checks.size(), 0);
  routine_of_case.assign(cases.size(), 0);
  for (uint32_t r = 0; r < routines.size(); ++r)
    for (uint32_t c = 0; c < routines[r].case_count; ++c) {
      const uint32_t ci = routines[r].first_case + c;
      routine_of_case[ci] = r;
      for (uint32_t k = 0; k < cases[ci].check_count; ++k)
        case_of_check[cases[ci].first_check + k] = ci;
    }
}

const RoutineCases* CaseMap::routine_at(uint32_t address) const {
  // Finds the first routine that starts after the address, so the one before it is the only
  // candidate. The end is exclusive, and an address in a gap between routines gives null.
  auto it = std::upper_bound(routines.begin(), routines.end(), address,
                             [](uint32_t a, const RoutineCases& r) { return a < r.start; });
  if (it == routines.begin()) return nullptr;
  --it;
  return address < it->end ? &*it : nullptr;
}

// Only an exact branch address matches. The pointers in the result refer to this map's own
// vectors, so they last no longer than the map and its unchanged contents.
std::optional<CaseMap::Found> CaseMap::check_at(uint32_t address) const {
  auto it = std::lower_bound(checks.begin(), checks.end(), address,
                             [](const CheckRecord& c, uint32_t a) { return c.address < a; });
  if (it == checks.end() || it->address != address) return std::nullopt;
  // Needs index() to have run on the current records.
  const uint32_t ci = case_of_check[static_cast<std::size_t>(it - checks.begin())];
  return Found{&routines[routine_of_case[ci]], &cases[ci], &*it};
}

std::vector<uint8_t> case_map_bytes(const CaseMap& m) {
  std::vector<uint8_t> b;
  b.reserve(kCaseMapHeaderSize + m.routines.size() * kRoutineRecordSize +
            m.cases.size() * kCaseRecordSize + m.checks.size() * kCheckRecordSize);
  put32(b, kCaseMapMagic);
  put16(b, kCaseMapVersion);
  put16(b, kCaseMapHeaderSize);
  put16(b, kRoutineRecordSize);
  put16(b, kCaseRecordSize);
  put16(b, kCheckRecordSize);
  // Brings the fields before the counts to 16 bytes, and the three counts then complete the
  // 28-byte header.
  put16(b, 0);
  put32(b, static_cast<uint32_t>(m.routines.size()));
  put32(b, static_cast<uint32_t>(m.cases.size()));
  put32(b, static_cast<uint32_t>(m.checks.size()));
  for (const RoutineCases& r : m.routines) {
    for (uint32_t v : {r.number, r.start, r.end, r.first_case, r.case_count}) put32(b, v);
    // A longer mnemonic is cut to 8 characters, and one of exactly 8 is stored without a NUL.
    std::string name = r.mnemonic.substr(0, kMnemonicSize);
    name.resize(kMnemonicSize, '\0');
    b.insert(b.end(), name.begin(), name.end());
  }
  for (const CaseRecord& c : m.cases)
    for (uint32_t v : {c.start, c.end, c.number, c.first_check, c.check_count}) put32(b, v);
  for (const CheckRecord& c : m.checks) {
    put32(b, c.address);
    put32(b, c.expected);
    b.push_back(c.reg);
    b.push_back(c.other);
    b.push_back(static_cast<uint8_t>(c.kind));
    b.push_back(0);
  }
  return b;
}

Result<CaseMap> parse_case_map(std::span<const uint8_t> section) {
  ByteCursor h(section);
  const uint32_t magic = h.u32();
  const uint16_t version = h.u16();
  const uint16_t header = h.u16(), routine_size = h.u16(), case_size = h.u16(),
                 check_size = h.u16();
  h.u16();
  const uint32_t routines = h.u32(), cases = h.u32(), checks = h.u32();
  // One test after all the reads covers a header cut at any field.
  if (!h.ok() || magic != kCaseMapMagic) return Error{"case map: not a case map header"};
  if (version != kCaseMapVersion)
    return Error{"case map: version " + std::to_string(version) + " is not known (this reads " +
                 std::to_string(kCaseMapVersion) + ")"};
  // Records may grow at their ends in a later layout of the same version; none may shrink.
  if (header < kCaseMapHeaderSize || routine_size < kRoutineRecordSize ||
      case_size < kCaseRecordSize || check_size < kCheckRecordSize)
    return Error{"case map: records shorter than their layout"};
  // Each product of a 32-bit count and a 16-bit size stays below 2^48, so the 64-bit sum cannot
  // wrap. Testing it before the resizes below keeps a tiny section with huge counts from forcing
  // huge allocations.
  const uint64_t need = header + uint64_t{routines} * routine_size + uint64_t{cases} * case_size +
                        uint64_t{checks} * check_size;
  if (need > section.size()) return Error{"case map: its records run past the section's end"};

  CaseMap m;
  // Starts at the size the header states, which skips any fields added after the known ones.
  ByteCursor c(section, header);
  m.routines.resize(routines);
  for (RoutineCases& r : m.routines) {
    // Each record gets a cursor of the stated size, so extra bytes at its end are passed over and
    // the next record still starts in the right place.
    ByteCursor rec = c.sub(routine_size);
    r.number = rec.u32(), r.start = rec.u32(), r.end = rec.u32();
    r.first_case = rec.u32(), r.case_count = rec.u32();
    const auto name = rec.bytes(kMnemonicSize);
    if (!name) return Error{"case map: a routine record ends early"};
    r.mnemonic.assign(reinterpret_cast<const char*>(name->data()), kMnemonicSize);
    // Without a NUL, find gives npos and the minimum keeps all 8 characters; "addu" padded with
    // four NULs is cut to 4.
    r.mnemonic.resize(std::min(r.mnemonic.find('\0'), kMnemonicSize));
  }
  m.cases.resize(cases);
  for (CaseRecord& k : m.cases) {
    ByteCursor rec = c.sub(case_size);
    k.start = rec.u32(), k.end = rec.u32(), k.number = rec.u32();
    k.first_check = rec.u32(), k.check_count = rec.u32();
  }
  m.checks.resize(checks);
  for (CheckRecord& k : m.checks) {
    ByteCursor rec = c.sub(check_size);
    k.address = rec.u32(), k.expected = rec.u32();
    k.reg = rec.u8(), k.other = rec.u8();
    const uint8_t kind = rec.u8();
    if (kind >= kCheckKinds)
      return Error{"case map: a check of unknown kind " + std::to_string(kind)};
    if (k.reg >= 32 || k.other >= 32) return Error{"case map: a check names no register"};
    k.kind = static_cast<CheckKind>(kind);
  }

  // Routines cover their cases in turn, cases their checks in turn, every check inside its case
  // and the checks in address order, as the lookups need.
  uint32_t next_case = 0;
  for (const RoutineCases& r : m.routines) {
    // Routines with 3 and 2 cases must start at cases 0 and 3. The range test also keeps the
    // running total within the case count, so it cannot overflow.
    if (r.first_case != next_case || !within(r.first_case, r.case_count, m.cases.size()) ||
        r.end < r.start)
      return Error{"case map: routine " + std::to_string(r.number) + " lists cases out of order"};
    next_case += r.case_count;
  }
  // Without this, index() would leave the surplus cases at their initial value, routine 0.
  if (next_case != m.cases.size()) return Error{"case map: cases outside every routine"};
  uint32_t next_check = 0;
  for (const CaseRecord& k : m.cases) {
    if (k.first_check != next_check || !within(k.first_check, k.check_count, m.checks.size()) ||
        k.end < k.start)
      return Error{"case map: case " + std::to_string(k.number) + " lists checks out of order"};
    next_check += k.check_count;
    for (uint32_t i = 0; i < k.check_count; ++i) {
      const uint32_t a = m.checks[k.first_check + i].address;
      if (a < k.start || a >= k.end)
        return Error{"case map: a check at " + hex_address(a) + " outside its case"};
    }
  }
  if (next_check != m.checks.size()) return Error{"case map: checks outside every case"};
  // Equal addresses are refused too, so check_at has at most one match.
  for (std::size_t i = 1; i < m.checks.size(); ++i)
    if (m.checks[i].address <= m.checks[i - 1].address)
      return Error{"case map: checks out of address order"};
  // A routine may start exactly where the previous one ends.
  for (std::size_t i = 1; i < m.routines.size(); ++i)
    if (m.routines[i].start < m.routines[i - 1].end)
      return Error{"case map: routines out of address order"};
  // Runs last, because it relies on the ranges verified above.
  m.index();
  return m;
}

Result<std::optional<CaseMap>> read_case_map(std::span<const uint8_t> elf) {
  auto sections = read_sections(elf);
  if (!sections) return Error{sections.error()};
  const auto it = std::find_if(sections.value().begin(), sections.value().end(),
                               [](const SectionHeader& s) { return s.name == kCaseMapSection; });
  // A missing section is a success holding an empty optional, which callers can tell apart from a
  // malformed map.
  if (it == sections.value().end()) return std::optional<CaseMap>{};
  const auto bytes = section_bytes(elf, *it);
  if (!bytes) return Error{"case map: section past the end of file"};
  auto m = parse_case_map(*bytes);
  if (!m) return Error{m.error()};
  return std::optional<CaseMap>(std::move(m.value()));
}

}  // namespace bp::object
