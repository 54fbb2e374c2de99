// The readable report: one line per board access, the fault that stopped the run, the verdict.
#include <cstdio>

#include "run/output.hpp"

namespace bp::run {

std::string hex32(uint32_t v) {
  char b[11];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

std::string board_line(const core::BoardAccess& a) {
  char b[64];
  std::snprintf(b, sizeof b, "%-5s %-10s %s %s", a.write ? "write" : "read",
                std::string(core::info(a.reg).name).c_str(), hex32(a.address).c_str(),
                hex32(a.value).c_str());
  return b;
}

std::string bus_access(const core::BusError& b) {
  const char* width = b.size == 1   ? "byte "
                      : b.size == 2 ? "halfword "
                      : b.size == 3 ? "3-byte "
                                    : "word ";
  return width + std::string(core::name(b.cycle)) + " at " + hex32(b.address);
}

std::string mnemonic(const Failure& f) {
  // SourceMap writes "(no code at this address)" where the image holds no word.
  if (f.instruction.empty() || f.instruction[0] == '(') return {};
  return f.instruction.substr(0, f.instruction.find(' '));
}

void write_wrapped(std::ostream& out, const std::vector<std::string>& words,
                   const std::string& first, const std::string& indent, size_t width) {
  std::string line = first;
  size_t start = first.size();  // where the words of this line begin
  for (const std::string& w : words) {
    if (line.size() > start && line.size() + 1 + w.size() > width) {
      out << line << '\n';
      line = indent, start = indent.size();
    }
    if (line.size() > start) line += ' ';
    line += w;
  }
  if (line.size() > start) out << line << '\n';
}

void write_failure(std::ostream& out, const Failure& f) {
  // Without a line table the place is a symbol and offset, with no line number.
  out << "failure: ";
  if (f.test != 0) out << "test " << f.test << ' ';
  if (!f.name.empty()) out << f.name << ' ';
  out << f.file;
  if (f.line != 0) out << ':' << f.line;
  out << ' ' << f.instruction;
  if (!f.operands.empty()) out << ' ' << f.operands;
  if (f.exception) {
    out << "  exception " << core::name(f.exception->code) << " epc " << hex32(f.exception->epc);
    if (f.exception->bad_address) out << " bad address " << hex32(f.exception->bad_address);
  } else if (f.bus_error) {
    const core::BusError& b = *f.bus_error;
    out << "  bus error: " << bus_access(b);
    // A fetch names the instruction the core came from: the next word, or where it sent it.
    if (b.cycle == core::BusCycle::fetch) {
      const std::string m = mnemonic(f);
      out << (f.pc + 4 == b.address ? ", the word after " : ", the target of ")
          << (m.empty() ? "" : "the " + m + " at ") << hex32(f.pc);
    }
  } else if (f.result != f.expected) {  // equal: the case left by a failure jump, no compare
    out << "  result " << hex32(f.result) << " expected " << hex32(f.expected);
  }
  out << '\n';
}

void write_summary(std::ostream& out, const Report& r) {
  for (const Failure& f : r.failures) write_failure(out, f);
  if (!r.placement.empty()) out << "note: " << r.placement << '\n';
  if (r.exception) {
    const core::Exception& e = *r.exception;
    out << "exception: " << core::name(e.code) << "  epc " << hex32(e.epc);
    if (e.delay_slot) out << " (delay slot of the branch; faulting pc " << hex32(e.pc) << ")";
    if (e.code == core::ExcCode::address_load || e.code == core::ExcCode::address_store)
      out << "  bad address " << hex32(e.bad_address);
    out << '\n';
  }
  if (r.bus_error) {
    const core::BusError& b = *r.bus_error;
    out << "bus error: " << bus_access(b);
    if (b.cycle != core::BusCycle::fetch) out << "  pc " << hex32(b.pc);
    out << '\n';
  }
  if (r.end == core::End::stuck)
    out << "stuck: the branch at " << hex32(r.pc) << " jumps to itself and nothing can change\n";
  if (r.end == core::End::limit)
    out << "stopped at the instruction limit, pc " << hex32(r.pc) << '\n';
  if (!r.contradiction.empty()) out << r.contradiction << '\n';
  out << "verdict: " << core::name(r.verdict) << "  passed " << r.passed << '/' << r.total
      << "  instructions " << r.instructions << "  end " << core::name(r.end) << '\n';
}

}  // namespace bp::run
