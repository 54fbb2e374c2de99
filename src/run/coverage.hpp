// The coverage campaign: the image runs once on the reference core under every named fault model
// and every stuck bit, in parallel, and each fault is caught by a fail verdict, caught without a
// verdict, missed, or left undecided by the instruction limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "core/outcome.hpp"
#include "object/result.hpp"
#include "run/failure.hpp"

namespace bp::run {

// `caught_no_verdict`: the exception loop, a bus error, a stuck core, the idle loop without a
// verdict, or the limit with the board already other than the fault-free run's. `undecided`: the
// limit came first, with every board access so far the fault-free run's.
enum class Catch : uint8_t { caught, caught_no_verdict, missed, undecided };
std::string_view name(Catch c);  // "caught", "caught-no-verdict", "missed", "undecided"

struct FaultRun {
  std::string fault;
  Catch outcome = Catch::missed;
  core::End end = core::End::idle;
  std::vector<uint32_t> failed;  // the routines whose result word showed a failure
  std::vector<uint32_t> words;   // the result display words, in order
  // The case of the first routine shown failing, else the exception or bus error that ended the
  // run, placed in the sources.
  std::optional<Failure> first_failure;
  std::string reason;  // a diagnosed run without a first failure: what set it apart, or why not
};

struct Campaign {
  std::vector<FaultRun> runs;
  uint64_t limit = 0;      // the instruction limit of each run
  bool diagnosed = false;  // whether first failures were looked for
  size_t caught() const;   // by a verdict or without one
  size_t undecided() const;
};

struct CampaignOptions {
  unsigned jobs = 0;   // 0: one per hardware thread
  uint64_t limit = 0;  // 0: 16 times the fault-free run, at least a million
  bool diagnose = true;
};

// The faults that can show on `image`: every named model that concerns an instruction the image
// runs (fault-free, with the fast-run switch set) or every image, then stuck:I:B:V for every
// instruction it runs that writes a register, HI or LO, every bit of the result and both values.
std::vector<std::string> campaign_faults(const core::Image& image);

// Runs the campaign with the fast-run switch set. `elf` is the file `image` was loaded from, for
// the diagnosis. Fails when the fault-free core does not pass the image within the limit, since
// then no fault could be told apart.
Result<Campaign> run_campaign(const core::Image& image, std::span<const uint8_t> elf,
                              const std::vector<std::string>& faults, CampaignOptions options = {});

}  // namespace bp::run
