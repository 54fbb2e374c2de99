// Matching display words against every fault's run, and the report of those that match.
#include "run/explain.hpp"

#include <algorithm>
#include <array>

#include "run/coverage_output.hpp"
#include "run/output.hpp"
#include "run/run_image.hpp"

namespace bp::run {

namespace {

// Finds the faults whose display agrees with a given list of words and ranks them for printing.
// explain runs the whole campaign undiagnosed, keeps the runs that shows accepts, sorts them, and
// then runs a second, diagnosed campaign of those alone to fill in their first failures;
// write_explanation prints the result. shows compares the words with the head of a run's display,
// or with its tail if last is set; equal length makes the match whole either way. An empty list
// matches only an empty display.
std::optional<Shows> shows(const std::vector<uint32_t>& seen, const std::vector<uint32_t>& words,
                           bool last) {
  if (words.empty()) return seen.empty() ? std::optional(Shows::whole) : std::nullopt;
  if (words.size() > seen.size()) return std::nullopt;
  const auto from = last ? seen.end() - static_cast<long>(words.size()) : seen.begin();
  if (!std::equal(words.begin(), words.end(), from)) return std::nullopt;
  if (words.size() == seen.size()) return Shows::whole;
  return last ? Shows::last : Shows::prefix;
}

// The search is anchored at position 0, so a name with "stuck:" further in still counts as a named
// model.
bool named_model(const FaultRun& r) { return r.fault.rfind("stuck:", 0) != 0; }

}  // namespace

std::string_view name(Shows s) {
  switch (s) {
    case Shows::whole: return "whole";
    case Shows::prefix: return "prefix";
    case Shows::last: return "last";
  }
  return "?";
}

Result<Explained> explain(const core::Image& image, std::span<const uint8_t> elf,
                          std::vector<uint32_t> words, bool last, unsigned jobs) {
  // The start-up's clear: what follows is the display from the start.
  if (!words.empty() && words.front() == 0) words.erase(words.begin()), last = false;
  CampaignOptions options;
  options.jobs = jobs;
  // Matching needs only the display words, so the search for first failures waits until the
  // matches are known.
  options.diagnose = false;
  const std::vector<std::string> faults = campaign_faults(image);
  auto campaign = run_campaign(image, elf, faults, options);
  if (!campaign) return Error{campaign.error()};

  Explained e;
  e.tried = faults.size();
  e.last = last;
  // Matching runs are moved out of the campaign; after this loop only its limit is still used.
  for (FaultRun& r : campaign.value().runs)
    if (const auto s = shows(r.words, words, last)) e.faults.push_back({std::move(r), *s});
  // The campaign's order is kept among equals.
  std::stable_sort(e.faults.begin(), e.faults.end(),
                   [](const Explanation& a, const Explanation& b) {
                     // Prefix and last are not ranked against each other, as one call can yield
                     // only one of them.
                     if ((a.shows == Shows::whole) != (b.shows == Shows::whole))
                       return a.shows == Shows::whole;
                     if (a.run.failed.size() != b.run.failed.size())
                       return a.run.failed.size() < b.run.failed.size();
                     return named_model(a.run) && !named_model(b.run);
                   });

  core::Options fault_free;
  // Set as in the campaign, so that the reference display can be compared with those of the
  // faults.
  fault_free.fast_switch = {1};
  std::vector<uint32_t> reference;
  for (const Routine& r : run_loaded(image, fault_free).routines) reference.push_back(r.word);
  e.fault_free = shows(reference, words, last);
  // Moved only now, after the last comparison that needs the words.
  e.words = std::move(words);

  // The first failures, from a second campaign of the faults that match alone: mostly few.
  std::vector<std::string> matched;
  // Taken after the sort, so that place i in this list is place i in e.faults; the loop below
  // pairs them by index.
  for (const Explanation& x : e.faults) matched.push_back(x.run.fault);
  options.diagnose = true;
  options.limit = campaign.value().limit;
  auto diagnosed = run_campaign(image, elf, matched, options);
  if (!diagnosed) return Error{diagnosed.error()};
  for (size_t i = 0; i < e.faults.size(); ++i) {
    FaultRun& d = diagnosed.value().runs[i];
    // Only the diagnosis is taken over; the words, outcome and failed list stay those of the first
    // campaign.
    e.faults[i].run.first_failure = std::move(d.first_failure);
    e.faults[i].run.reason = std::move(d.reason);
  }
  return e;
}

void write_explanation(std::ostream& out, const Explained& e) {
  out << (e.last ? "the last display words: " : "display words: ");
  for (size_t i = 0; i < e.words.size(); ++i) out << (i ? " " : "") << hex32(e.words[i]);
  if (e.words.empty()) out << "none after the start-up's clear";
  out << '\n';
  if (e.fault_free)
    out << "a core without fault shows them too ("
        << (*e.fault_free == Shows::whole ? "and nothing else" : "and more") << ")\n";
  if (e.faults.empty()) {
    out << "no fault model or stuck bit of " << e.tried << " shows these words\n";
    return;
  }
  out << e.faults.size() << " of " << e.tried
      << " fault models and stuck bits show these words, most specific first:\n";
  // The columns as wide as their widest cell; the first failure last, as long as it is.
  std::vector<std::array<std::string, 5>> rows = {
      {"fault", "shows", "outcome", "failed", "first failure"}};
  for (const Explanation& x : e.faults) {
    std::string failure = failure_text(x.run);
    // The values tell stuck bits apart that fail the same case.
    if (const auto& f = x.run.first_failure;
        f && !f->exception && !f->bus_error && f->result != f->expected)
      failure += "  result " + hex32(f->result) + " expected " + hex32(f->expected);
    rows.push_back({x.run.fault, std::string(name(x.shows)), outcome_text(x.run),
                    number_list(x.run.failed), failure});
  }
  // The fifth column gets no width, since nothing follows it.
  std::array<size_t, 4> width{};
  for (const auto& r : rows)
    for (size_t i = 0; i < width.size(); ++i) width[i] = std::max(width[i], r[i].size());
  for (const auto& r : rows) {
    // This space and the one before each cell indent the line by two; with the one blank after the
    // widest cell, columns stand two apart.
    std::string line = " ";
    for (size_t i = 0; i < width.size(); ++i)
      line += ' ' + r[i] + std::string(width[i] + 1 - r[i].size(), ' ');
    line += ' ' + r[4];
    while (line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

}  // namespace bp::run
