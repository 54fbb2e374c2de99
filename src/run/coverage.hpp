// The coverage campaign: the image runs once on the reference core under every named fault model
// and every stuck bit, in parallel, and each fault is caught by a fail verdict, caught without a
// verdict, or missed.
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

enum class Catch : uint8_t { caught, caught_no_verdict, missed };
std::string_view name(Catch c);  // "caught", "caught-no-verdict", "missed"

struct FaultRun {
  std::string fault;
  Catch outcome = Catch::missed;
  core::End end = core::End::idle;
  std::vector<uint32_t> failed;          // the routines whose result word showed a failure
  std::optional<Failure> first_failure;  // when the diagnosis found one
};

struct Campaign {
  std::vector<FaultRun> runs;
  uint64_t limit = 0;      // the instruction limit of each run
  bool diagnosed = false;  // whether first failures were looked for
  size_t caught() const;   // by a verdict or without one
};

struct CampaignOptions {
  unsigned jobs = 0;   // 0: one per hardware thread
  uint64_t limit = 0;  // 0: 16 times the fault-free run, at least a million
  bool diagnose = true;
};

// Every named model, then stuck:I:B:V for every instruction that writes a register, every bit
// and both values.
std::vector<std::string> campaign_faults();

// Runs the campaign with the fast-run switch set. `elf` is the file `image` was loaded from, for
// the diagnosis. Fails when the fault-free core does not pass the image, since then no fault
// could be told apart.
Result<Campaign> run_campaign(const core::Image& image, std::span<const uint8_t> elf,
                                    const std::vector<std::string>& faults,
                                    CampaignOptions options = {});

}  // namespace bp::run
