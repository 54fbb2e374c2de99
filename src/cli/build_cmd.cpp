// `bootprobe build [--seed N] [--out DIR]`.
#include "cli/build_cmd.hpp"

#include <stdexcept>

#include "files/image_build.hpp"
#include "cli/args.hpp"

namespace bp::cli {

int cmd_build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  uint64_t seed = files::kDefaultSeed;
  std::string dir = "out";
  auto usage = [&](const std::string& why) {
    err << "bootprobe build: " << why << "\n" << kBuildUsage << "\n";
    return kExitUsage;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--seed" || a == "--out") {
      if (i + 1 >= args.size()) return usage(a + " needs an argument");
      const std::string& v = args[++i];
      if (a == "--out") {
        if (v.empty()) return usage("--out needs a folder");
        dir = v;
      } else if (auto n = parse_number(v)) {
        seed = *n;
      } else {
        return usage("--seed takes a whole number, not '" + v + "'");
      }
    } else {
      return usage("unknown option '" + a + "'");
    }
  }
  files::BuildResult r;
  try {
    r = files::write_build(seed, dir);
  } catch (const std::exception& e) {
    err << "bootprobe build: internal error: " << e.what() << "\n";
    return kExitInternal;
  }
  if (r.error) {
    err << "bootprobe build: " << *r.error << "\n";
    return kExitCantCreate;
  }
  out << "wrote " << dir
      << "/: image.elf, image.bin, image.lst, image.hex, image.coe, image.mif, image.ld and src/ "
         "(seed "
      << seed << ", " << r.boot_bytes << " bytes of boot memory)\n";
  return kExitOk;
}

}  // namespace bp::cli
