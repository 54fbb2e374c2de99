// `bootprobe coverage IMAGE [--json] [--jobs N] [--limit N] [--no-diagnose]`.
#include "cli/coverage_cmd.hpp"

#include <optional>

#include "cli/args.hpp"
#include "cli/run_cmd.hpp"
#include "run/coverage.hpp"
#include "run/coverage_output.hpp"
#include "run/image_file.hpp"

namespace bp::cli {

namespace {
constexpr uint64_t kMaxJobs = 256;

int usage(std::ostream& err, const std::string& problem) {
  err << "bootprobe coverage: " << problem << '\n' << kCoverageUsage << '\n';
  return kExitUsage;
}
}  // namespace

int cmd_coverage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> path;
  run::CampaignOptions options;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--no-diagnose") {
      options.diagnose = false;
    } else if (a == "--jobs" || a == "--limit") {
      if (i + 1 == args.size()) return usage(err, a + " needs a value");
      const std::string& v = args[++i];
      const bool jobs = a == "--jobs";
      const auto n = parse_number(v, jobs ? kMaxJobs : UINT64_MAX);
      if (!n || *n == 0) return usage(err, "bad " + a.substr(2) + " value '" + v + "'");
      if (jobs)
        options.jobs = static_cast<unsigned>(*n);
      else
        options.limit = *n;
    } else if (const auto problem = image_argument(a, path)) {
      return usage(err, *problem);
    }
  }
  if (!path) return usage(err, "no image given");

  const auto file = run::load_image_file(*path);
  if (!file) {
    err << "bootprobe coverage: " << file.error() << '\n';
    return kExitBadInput;
  }
  const auto campaign =
      run::run_campaign(file.value().image, file.value().bytes, run::campaign_faults(), options);
  if (!campaign) {
    err << "bootprobe coverage: " << *path << ": " << campaign.error() << '\n';
    return kExitBadInput;
  }
  if (json)
    run::write_coverage_json(out, campaign.value());
  else
    run::write_coverage_text(out, campaign.value());
  return kExitOk;
}

}  // namespace bp::cli
