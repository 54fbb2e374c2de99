// Reads the steps before a failure as the case they belong to: the case map names the check that
// sent a routine to its reporting tail, the case around it, the value it expected and the
// instruction under test. An image without a case map gets the instruction that differs from
// MIPS-I, when one does.
#pragma once

#include <cstdint>
#include <string>

#include "core/image.hpp"
#include "core/outcome.hpp"
#include "object/case_map.hpp"
#include "run/failure.hpp"
#include "run/report.hpp"
#include "run/source_map.hpp"
#include "run/steps.hpp"

namespace bp::run {

class CaseReader {
 public:
  // The map's case map may be absent: the image has none (or none that could be read).
  explicit CaseReader(const SourceMap& map) : map_(map), cases_(map.cases()) {}

  // The failing case of routine `r`, whose display write came right after the steps `w`.
  Failure routine(const Routine& r, const Steps& w) const;
  // The instruction that raised the exception; for a fetch from a misaligned address, the one
  // that sent the core there.
  Failure exception(const core::Exception& e, const Steps& w) const;
  // The load or store whose access nothing answered, or the instruction that sent the core to
  // fetch from where nothing answers.
  Failure bus(const core::BusError& b, const Steps& w) const;

 private:
  struct Compared;
  Failure by_instruction(Failure& f, const Steps& w) const;
  Failure at_step(Failure f, const Steps& w, size_t j, uint32_t pc) const;
  void routine_of(Failure& f, uint32_t pc) const;
  Compared compared(const Steps& w, size_t start, size_t cmp, const object::CheckRecord& check,
                    Failure& f) const;
  Failure blame(Failure& f, const Steps& w, size_t start, size_t cmp, size_t j,
                const object::CheckRecord& check, const std::string& why) const;
  Failure failure_jump(Failure& f, const Steps& w, size_t start, size_t cmp) const;
  Failure under_test(Failure& f, const Steps& w, size_t start, size_t cmp,
                     const object::CheckRecord& check, const std::string& mnemonic) const;
  void locate(Failure& f, uint32_t pc) const;
  std::string disassemble(const Step& s) const { return map_.instruction(s.pc); }

  const SourceMap& map_;
  const object::CaseMap* cases_;
};

}  // namespace bp::run
