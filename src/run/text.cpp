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

void write_summary(std::ostream& out, const Report& r) {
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
    out << "bus error: " << core::name(b.cycle) << " at " << hex32(b.address) << "  pc "
        << hex32(b.pc) << '\n';
  }
  out << "verdict: " << core::name(r.verdict) << "  passed " << r.passed << '/' << r.routines.size()
      << "  instructions " << r.instructions << "  end " << core::name(r.end) << '\n';
}

}  // namespace bp::run
