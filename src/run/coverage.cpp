// The campaign runner: one shared program, one core per run, as many threads as jobs asked.
#include "run/coverage.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/core.hpp"
#include "core/fault.hpp"
#include "run/diagnose.hpp"
#include "run/report.hpp"

namespace bp::run {

namespace {

constexpr uint64_t kLimitFactor = 16, kMinLimit = 1'000'000;

Catch catch_of(core::Verdict v) {
  switch (v) {
    case core::Verdict::pass: return Catch::missed;
    case core::Verdict::fail: return Catch::caught;
    case core::Verdict::none: return Catch::caught_no_verdict;
  }
  return Catch::caught_no_verdict;
}

// The diagnosis of the first failing routine, or of the exception when no routine failed. The
// second run stops at the board access after that routine's display write.
std::optional<Failure> first_failure(const core::Image& image, std::span<const uint8_t> elf,
                                     core::Options options, Report report,
                                     const std::vector<core::BoardAccess>& board) {
  const auto failed = std::find_if(report.routines.begin(), report.routines.end(),
                                   [](const Routine& r) { return !r.pass; });
  if (failed != report.routines.end()) {
    const auto shown = std::find_if(board.begin(), board.end(), [&](const core::BoardAccess& a) {
      return a.write && a.reg == core::BoardReg::display && a.value == failed->word;
    });
    options.board_limit = static_cast<size_t>(shown - board.begin()) + 1;
    report.routines.erase(failed + 1, report.routines.end());
    report.exception.reset();
  }
  auto failures = diagnose(image, elf, options, report);
  if (failures.empty() || failures.front().file.empty()) return std::nullopt;
  return std::move(failures.front());
}

}  // namespace

std::string_view name(Catch c) {
  switch (c) {
    case Catch::caught: return "caught";
    case Catch::caught_no_verdict: return "caught-no-verdict";
    case Catch::missed: return "missed";
  }
  return "?";
}

size_t Campaign::caught() const {
  return static_cast<size_t>(std::count_if(
      runs.begin(), runs.end(), [](const FaultRun& r) { return r.outcome != Catch::missed; }));
}

std::vector<std::string> campaign_faults() {
  std::vector<std::string> names;
  for (const core::FaultModel& m : core::fault_models()) names.emplace_back(m.name);
  for (const isa::Op op : core::stuck_bit_ops())
    for (int bit = 0; bit < 32; ++bit)
      for (int v = 0; v < 2; ++v)
        names.push_back("stuck:" + std::string(isa::info(op).mnemonic) + ":" + std::to_string(bit) +
                        ":" + std::to_string(v));
  return names;
}

Result<Campaign> run_campaign(const core::Image& loaded, std::span<const uint8_t> elf,
                                    const std::vector<std::string>& faults,
                                    CampaignOptions options) {
  std::vector<core::FaultSet> sets;
  sets.reserve(faults.size());
  for (const std::string& f : faults) {
    auto set = core::parse_faults(std::span(&f, 1));
    if (!set) return Error{set.error()};
    sets.push_back(std::move(set.value()));
  }

  // Every core of the campaign, the diagnosis's included, shares one prepared program.
  core::Image image = loaded;
  if (!image.prepared) image.prepared = core::prepare(image);
  const auto program = image.prepared;
  core::Options base;
  base.fast_switch = {1};
  {
    core::Core golden(program, base);
    const core::Outcome out = golden.run();
    const core::Verdict v = core::verdict(out.end, golden.board());
    if (v != core::Verdict::pass)
      return Error{"the image does not pass on the fault-free core (verdict " +
                         std::string(core::name(v)) + ", end " + std::string(core::name(out.end)) +
                         "), so no fault can be told apart"};
    base.limit =
        options.limit ? options.limit : std::max(kLimitFactor * out.instructions, kMinLimit);
  }

  Campaign campaign;
  campaign.limit = base.limit;
  campaign.runs.resize(faults.size());
  campaign.diagnosed = options.diagnose;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < sets.size();) {
      core::Options o = base;
      o.faults = std::move(sets[i]);
      core::Core core(program, o);
      const core::Outcome out = core.run();
      const Report report = make_report(image, out, core.board());
      FaultRun& run = campaign.runs[i];
      run.fault = faults[i];
      run.outcome = catch_of(report.verdict);
      run.end = out.end;
      // A runaway core may report a routine many times; each counts once.
      for (const Routine& r : report.routines)
        if (!r.pass) run.failed.push_back(r.test);
      std::sort(run.failed.begin(), run.failed.end());
      run.failed.erase(std::unique(run.failed.begin(), run.failed.end()), run.failed.end());
      if (options.diagnose && run.outcome != Catch::missed)
        run.first_failure = first_failure(image, elf, o, report, core.board());
    }
  };
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs = std::clamp<unsigned>(options.jobs ? options.jobs : hw, 1, 256);
  std::vector<std::jthread> helpers;
  for (unsigned j = 1; j < jobs && j < sets.size(); ++j) helpers.emplace_back(work);
  work();
  helpers.clear();
  return campaign;
}

}  // namespace bp::run
