// `bootprobe coverage IMAGE [--json] [--jobs N] [--limit N] [--no-diagnose] [--functional]`.
#include "cli/coverage_cmd.hpp"

#include "cli/commands.hpp"
#include "cli/inputs.hpp"
#include "run/coverage.hpp"
#include "run/coverage_output.hpp"
#include "run/functional.hpp"
#include "run/image_file.hpp"

namespace bp::cli {

int cmd_coverage(const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& path = args.operands[0];
  const CoverageArgs a = args.fields<CoverageArgs>();
  run::CampaignOptions options;
  options.diagnose = !a.no_diagnose;
  // An option the user left out keeps the default that CampaignOptions sets for itself.
  if (a.jobs) options.jobs = *a.jobs;
  if (a.limit) options.limit = *a.limit;

  // Tested before the image is loaded, so a wrong combination is reported even when the file is
  // bad too. With both options given, the message names --jobs.
  if (a.functional && (a.jobs || a.no_diagnose))
    return usage_error(
        kCoverage, err,
        std::string(a.jobs ? "--jobs" : "--no-diagnose") + " has no use with --functional");

  const auto file = load_image(path);
  if (!file) {
    err << "bootprobe coverage: " << file.error() << '\n';
    return kExitBadInput;
  }
  if (a.functional) {
    const core::Image& image = file.value().image;
    core::Options core_options;
    // This path never uses the campaign options filled above, so the limit has to be set again
    // here.
    if (a.limit) core_options.limit = *a.limit;
    // An image built for load delay needs the core to run with that model. It must be added before
    // core_options is moved into the call below.
    if (image.built.load_delay) (void)core_options.faults.add("load-delay-slot");
    const run::Functional f = run::functional_coverage(image, std::move(core_options));
    if (a.json)
      run::write_functional_json(out, f);
    else
      run::write_functional_text(out, f);
    return kExitOk;
  }
  const auto campaign = run::run_campaign(file.value().image, file.value().bytes,
                                          run::campaign_faults(file.value().image), options);
  // A campaign that cannot be completed shares the exit code of an unreadable image; here the path
  // is put before the error text.
  if (!campaign) {
    err << "bootprobe coverage: " << path << ": " << campaign.error() << '\n';
    return kExitBadInput;
  }
  if (a.json)
    run::write_coverage_json(out, campaign.value());
  else
    run::write_coverage_text(out, campaign.value());
  return kExitOk;
}

}  // namespace bp::cli
