// bootprobe: builds the MIPS-I boot test image and runs it on the reference core.
#include <iostream>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/build_cmd.hpp"
#include "cli/compare_cmd.hpp"
#include "cli/coverage_cmd.hpp"
#include "cli/faults_cmd.hpp"
#include "cli/run_cmd.hpp"

namespace {

void usage(std::ostream& os) {
  os << bp::cli::kBuildUsage << "\n"
     << "       bootprobe run IMAGE [--switch V] [--limit N] [--json] [--fault NAME]...\n"
     << "                         [--trace FILE]\n"
     << "       bootprobe compare GOLDEN OTHER [--image IMAGE]\n"
     << "       bootprobe faults\n"
     << "       bootprobe coverage IMAGE [--json] [--jobs N] [--limit N] [--no-diagnose]\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "bootprobe: missing subcommand\n";
    usage(std::cerr);
    return bp::cli::kExitUsage;
  }
  const std::string cmd = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "build") return bp::cli::cmd_build(args, std::cout, std::cerr);
  if (cmd == "run") return bp::cli::cmd_run(args, std::cout, std::cerr);
  if (cmd == "compare") return bp::cli::cmd_compare(args, std::cout, std::cerr);
  if (cmd == "faults") return bp::cli::cmd_faults(args, std::cout, std::cerr);
  if (cmd == "coverage") return bp::cli::cmd_coverage(args, std::cout, std::cerr);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    usage(std::cout);
    return bp::cli::kExitOk;
  }
  std::cerr << "bootprobe: unknown subcommand '" << cmd << "'\n";
  usage(std::cerr);
  return bp::cli::kExitUsage;
}
