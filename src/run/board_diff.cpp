// Board logs side by side. A read is named by its register alone, since the board gives both
// runs the same value; where the registers differ, the fault-free one is named without a value.
#include "run/board_diff.hpp"

#include "run/output.hpp"

namespace bp::run {

namespace {
std::string access(const core::BoardAccess& a, bool value = true) {
  const std::string reg(core::info(a.reg).name);
  if (!a.write) return reg + " read";
  return value ? reg + ' ' + hex32(a.value) : reg;
}
}  // namespace

std::optional<size_t> first_difference(std::span<const core::BoardAccess> run,
                                       std::span<const core::BoardAccess> fault_free) {
  size_t i = 0;
  while (i < run.size() && i < fault_free.size() && run[i] == fault_free[i]) ++i;
  if (i == run.size() && i == fault_free.size()) return std::nullopt;
  return i;
}

std::string difference_text(std::span<const core::BoardAccess> run,
                            std::span<const core::BoardAccess> fault_free, size_t index) {
  if (index >= run.size())
    return index < fault_free.size() ? "stops before " + access(fault_free[index]) : "";
  const core::BoardAccess& a = run[index];
  if (index >= fault_free.size()) return "then " + access(a);
  const core::BoardAccess& b = fault_free[index];
  if (a.reg == b.reg && a.write && b.write) return access(a) + ", not " + hex32(b.value);
  return access(a) + ", not " + access(b, false);
}

}  // namespace bp::run
