// `bootprobe coverage IMAGE [--json] [--jobs N] [--limit N] [--no-diagnose]`.
#include "cli/coverage_cmd.hpp"

#include "run/coverage.hpp"
#include "run/coverage_output.hpp"
#include "run/image_file.hpp"

namespace bp::cli {

int cmd_coverage(const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& path = args.operands[0];
  run::CampaignOptions options;
  options.diagnose = !args.has("--no-diagnose");
  if (const auto n = args.number("--jobs")) options.jobs = static_cast<unsigned>(*n);
  if (const auto n = args.number("--limit")) options.limit = *n;

  const auto file = run::load_image_file(path);
  if (!file) {
    err << "bootprobe coverage: " << file.error() << '\n';
    return kExitBadInput;
  }
  const auto campaign = run::run_campaign(file.value().image, file.value().bytes,
                                          run::campaign_faults(file.value().image), options);
  if (!campaign) {
    err << "bootprobe coverage: " << path << ": " << campaign.error() << '\n';
    return kExitBadInput;
  }
  if (args.has("--json"))
    run::write_coverage_json(out, campaign.value());
  else
    run::write_coverage_text(out, campaign.value());
  return kExitOk;
}

}  // namespace bp::cli
