// The report as a single JSON object with a fixed set of keys.
#include <cstdio>

#include "run/output.hpp"

namespace bp::run {

std::string quoted(std::string_view s) {
  std::string q = "\"";
  for (const char c : s) {
    // Where char is signed, byte 0xE9 would be negative and print as ffffffe9; as unsigned char it
    // stays at most 0xFF, and the six-character escape fits b.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\', q += c;
    } else if (u < 0x20 || u >= 0x7F) {
      // Symbol names are arbitrary bytes; escaping everything outside ASCII keeps the output
      // valid JSON whatever the image holds.
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", u);
      q += b;
    } else {
      q += c;
    }
  }
  return q + '"';
}

namespace {
// The access of a bus error: "access" (fetch, load, store), "width" in bits and "address".
std::string bus_keys(const core::BusError& b) {
  // Starts with a comma, so it must follow another key of an open object. A size of 2 bytes gives
  // a width of 16.
  return ",\"access\":" + quoted(core::name(b.cycle)) + ",\"width\":" + std::to_string(8 * b.size) +
         ",\"address\":" + quoted(hex32(b.address));
}
}  // namespace

// Ends without a newline, since write_json places the object inside its failures array.
void write_failure_json(std::ostream& out, const Failure& f) {
  out << "{\"test\":" << f.test << ",\"name\":" << quoted(f.name) << ",\"file\":" << quoted(f.file)
      << ",\"line\":" << f.line << ",\"instruction\":" << quoted(f.instruction)
      << ",\"operands\":" << quoted(f.operands) << ",\"result\":" << quoted(hex32(f.result))
      << ",\"expected\":" << quoted(hex32(f.expected));
  // The exception's address is under "epc" here, while write_json puts its own under "pc".
  if (f.exception)
    out << ",\"cause\":" << quoted(core::name(f.exception->code))
        << ",\"epc\":" << quoted(hex32(f.exception->epc))
        << ",\"bad_address\":" << quoted(hex32(f.exception->bad_address));
  if (f.bus_error)
    out << ",\"cause\":\"bus-error\",\"pc\":" << quoted(hex32(f.pc)) << bus_keys(*f.bus_error);
  out << '}';
}

void write_json(std::ostream& out, const Report& r) {
  out << "{\"verdict\":" << quoted(core::name(r.verdict)) << ",\"passed\":" << r.passed
      << ",\"total\":" << r.total << ",\"routines\":[";
  for (size_t i = 0; i < r.routines.size(); ++i) {
    const Routine& t = r.routines[i];
    // The comma goes before each item but the first, so an empty list leaves a plain [].
    out << (i ? "," : "") << "{\"test\":" << t.test << ",\"name\":" << quoted(t.name)
        << ",\"word\":" << quoted(hex32(t.word)) << ",\"pass\":" << (t.pass ? "true" : "false")
        << '}';
  }
  out << "],\"board\":[";
  for (size_t i = 0; i < r.board.size(); ++i) {
    const core::BoardAccess& a = r.board[i];
    out << (i ? "," : "") << "{\"op\":" << (a.write ? "\"write\"" : "\"read\"")
        << ",\"address\":" << quoted(hex32(a.address))
        << ",\"register\":" << quoted(core::info(a.reg).name)
        << ",\"value\":" << quoted(hex32(a.value)) << '}';
  }
  out << "],\"failures\":[";
  for (size_t i = 0; i < r.failures.size(); ++i) {
    if (i) out << ',';
    write_failure_json(out, r.failures[i]);
  }
  out << "],\"instructions\":" << r.instructions << ",\"end\":" << quoted(core::name(r.end));
  if (!r.contradiction.empty()) out << ",\"contradiction\":" << quoted(r.contradiction);
  // At most one branch runs, so "cause" and "pc" appear at most once: an exception comes before a
  // bus error, and other ends than stuck or limit add nothing.
  if (r.exception)
    out << ",\"cause\":" << quoted(core::name(r.exception->code))
        << ",\"pc\":" << quoted(hex32(r.exception->epc));
  else if (r.bus_error)
    out << ",\"cause\":\"bus-error\",\"pc\":" << quoted(hex32(r.bus_error->pc))
        << bus_keys(*r.bus_error);
  else if (r.end == core::End::stuck || r.end == core::End::limit)
    out << ",\"pc\":" << quoted(hex32(r.pc));
  out << "}\n";
}

}  // namespace bp::run
