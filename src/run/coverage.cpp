// The campaign runner: one shared program, one core per run, as many threads as jobs asked.
#include "run/coverage.hpp"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <thread>

#include "core/core.hpp"
#include "core/fault.hpp"
#include "core/step_loop.hpp"
#include "run/board_diff.hpp"
#include "run/diagnose.hpp"
#include "run/report.hpp"
#include "run/source_map.hpp"

namespace bp::run {

namespace {

constexpr uint64_t kLimitFactor = 16, kMinLimit = 1'000'000;

// A run stopped by the limit is a catch only when the board has already shown something the
// fault-free run does not; otherwise more instructions might still have brought a pass.
Catch catch_of(const Report& r, std::span<const core::BoardAccess> fault_free) {
  switch (r.verdict) {
    case core::Verdict::pass: return Catch::missed;
    case core::Verdict::fail: return Catch::caught;
    case core::Verdict::none: break;
  }
  if (r.end != core::End::limit) return Catch::caught_no_verdict;
  const auto at = first_difference(r.board, fault_free);
  return at && *at < r.board.size() ? Catch::caught_no_verdict : Catch::undecided;
}

// A failure the diagnosis placed in the image, and not merely one it could not read back.
std::optional<Failure> placed(const core::Image& image, std::span<const uint8_t> elf,
                              const core::Options& options, const Report& report) {
  auto failures = diagnose(image, elf, options, report);
  if (failures.empty() || failures.front().file.empty()) return std::nullopt;
  return std::move(failures.front());
}

// The case of the first failing routine: the second run stops at the board access after that
// routine's display write. Failing that, the exception or bus error that ended the run.
std::optional<Failure> first_failure(const core::Image& image, std::span<const uint8_t> elf,
                                     const core::Options& options, const Report& report) {
  const auto failed = std::find_if(report.routines.begin(), report.routines.end(),
                                   [](const Routine& r) { return !r.pass; });
  if (failed != report.routines.end()) {
    Report first = report;
    first.routines.erase(first.routines.begin() + (failed - report.routines.begin()) + 1,
                         first.routines.end());
    first.exception.reset(), first.bus_error.reset();
    if (auto f = placed(image, elf, options, first)) return f;
  }
  if (!report.exception && !report.bus_error) return std::nullopt;
  Report end = report;
  end.routines.clear();
  return placed(image, elf, options, end);
}

// Why a caught run has no first failure: the loop it is stuck in, or the first board access
// that set it apart.
std::string reason(const Report& r, std::span<const core::BoardAccess> fault_free,
                   const run::SourceMap& map) {
  if (r.end == core::End::stuck) {
    const std::string text = map.instruction(r.pc);
    return "stuck at " + map.place(r.pc).text(r.pc) + ' ' + text.substr(0, text.find(' '));
  }
  const auto at = first_difference(r.board, fault_free);
  if (!at || (r.end == core::End::limit && *at == r.board.size()))
    return "no board difference before the limit";
  return difference_text(r.board, fault_free, *at);
}

// The fault-free run, which must pass within the limit for faults to be told apart. Returns the
// instructions it took.
Result<uint64_t> fault_free_run(const core::Image& image, core::Options options,
                                std::vector<core::BoardAccess>& board) {
  core::Core golden(image.prepared, options);
  const core::Outcome out = golden.run();
  const Report r = make_report(image, out, golden.board());
  board = golden.board();
  if (r.verdict == core::Verdict::pass) return out.instructions;
  const std::string why = ", so no fault can be told apart";
  if (out.end == core::End::limit) {
    const uint64_t limit = options.limit;
    options.limit = core::Options{}.limit;
    core::Core unlimited(image.prepared, options);
    const core::Outcome all = unlimited.run();
    if (make_report(image, all, unlimited.board()).verdict == core::Verdict::pass)
      return Error{"the fault-free run reaches no verdict within the limit of " +
                   std::to_string(limit) + " instructions (it passes after " +
                   std::to_string(all.instructions) + ")" + why};
  }
  std::string verdict =
      "verdict " + std::string(core::name(r.verdict)) + ", end " + std::string(core::name(out.end));
  if (!r.contradiction.empty()) verdict += "; " + r.contradiction;
  return Error{"the image does not pass on the fault-free core (" + verdict + ")" + why};
}

}  // namespace

std::string_view name(Catch c) {
  switch (c) {
    case Catch::caught: return "caught";
    case Catch::caught_no_verdict: return "caught-no-verdict";
    case Catch::missed: return "missed";
    case Catch::undecided: return "undecided";
  }
  return "?";
}

size_t Campaign::caught() const {
  return static_cast<size_t>(std::count_if(runs.begin(), runs.end(), [](const FaultRun& r) {
    return r.outcome == Catch::caught || r.outcome == Catch::caught_no_verdict;
  }));
}

size_t Campaign::undecided() const {
  return static_cast<size_t>(std::count_if(
      runs.begin(), runs.end(), [](const FaultRun& r) { return r.outcome == Catch::undecided; }));
}

namespace {

// The instructions a run executes.
struct OpsSeen {
  static constexpr bool kObserve = true;
  std::bitset<isa::kOpCount> ops;
  void on_execute(const core::Core&, uint32_t, const core::Slot& s) {
    if (s.code < isa::kOpCount) ops.set(s.code);
  }
};
// Far beyond a run of the image with the short delays.
constexpr uint64_t kSeenLimit = 64'000'000;

}  // namespace

std::vector<std::string> campaign_faults(const core::Image& image) {
  core::Options o;
  o.fast_switch = {1};
  o.limit = kSeenLimit;
  core::Core c(image, o);
  OpsSeen seen;
  c.run(seen);
  auto runs = [&](isa::Op op) { return seen.ops.test(static_cast<size_t>(op)); };
  std::vector<std::string> names;
  for (const core::FaultModel& m : core::fault_models())
    if (m.concerns == isa::Op::invalid || runs(m.concerns)) names.emplace_back(m.name);
  for (const isa::Op op : core::stuck_bit_ops()) {
    if (!runs(op)) continue;
    for (unsigned bit = 0; bit < core::result_bits(op); ++bit)
      for (int v = 0; v < 2; ++v)
        names.push_back("stuck:" + std::string(isa::info(op).mnemonic) + ":" + std::to_string(bit) +
                        ":" + std::to_string(v));
  }
  return names;
}

Result<Campaign> run_campaign(const core::Image& loaded, std::span<const uint8_t> elf,
                              const std::vector<std::string>& faults, CampaignOptions options) {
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
  core::Options base;
  base.fast_switch = {1};
  if (options.limit) base.limit = options.limit;
  std::vector<core::BoardAccess> fault_free;
  const auto took = fault_free_run(image, base, fault_free);
  if (!took) return Error{took.error()};
  if (!options.limit) base.limit = std::max(kLimitFactor * took.value(), kMinLimit);

  auto table = object::line_table_of_elf(elf);
  const run::SourceMap map(image, table ? std::move(table.value()) : object::LineTable{});
  Campaign campaign;
  campaign.limit = base.limit;
  campaign.runs.resize(faults.size());
  campaign.diagnosed = options.diagnose;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < sets.size();) {
      core::Options o = base;
      o.faults = std::move(sets[i]);
      core::Core core(image.prepared, o);
      const core::Outcome out = core.run();
      const Report report = make_report(image, out, core.board());
      FaultRun& run = campaign.runs[i];
      run.fault = faults[i];
      run.outcome = catch_of(report, fault_free);
      run.end = out.end;
      // A runaway core may report a routine many times; each counts once.
      for (const Routine& r : report.routines) {
        if (!r.pass) run.failed.push_back(r.test);
        run.words.push_back(r.word);
      }
      std::sort(run.failed.begin(), run.failed.end());
      run.failed.erase(std::unique(run.failed.begin(), run.failed.end()), run.failed.end());
      if (!options.diagnose || run.outcome == Catch::missed) continue;
      if (run.outcome != Catch::undecided) run.first_failure = first_failure(image, elf, o, report);
      if (!run.first_failure) run.reason = reason(report, fault_free, map);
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
