// `bootprobe faults`: one line per model, name and description, then the stuck-bit family and the
// instructions it takes.
#include "cli/faults_cmd.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "core/fault.hpp"
#include "run/output.hpp"

namespace bp::cli {

int cmd_faults(const Args&, std::ostream& out, std::ostream&) {
  size_t width = core::kStuckForm.size();
  for (const core::FaultModel& m : core::fault_models()) width = std::max(width, m.name.size());
  auto line = [&](std::string_view name, std::string_view description) {
    out << std::left << std::setw(static_cast<int>(width) + 2) << name << description << '\n';
  };
  for (const core::FaultModel& m : core::fault_models()) line(m.name, m.description);
  line(core::kStuckForm, core::kStuckDescription);
  // The instructions I may name, under the description.
  std::vector<std::string> ops;
  std::istringstream words(core::stuck_bit_mnemonics());
  for (std::string w; words >> w;) ops.push_back(w);
  const std::string indent(width + 2, ' ');
  run::write_wrapped(out, ops, indent + "I: ", indent + "   ");
  return kExitOk;
}

}  // namespace bp::cli
