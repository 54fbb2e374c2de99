// `bootprobe build [--seed N] [--out DIR]`.
#include "cli/build_cmd.hpp"

#include <stdexcept>

#include "files/image_build.hpp"

namespace bp::cli {

int cmd_build(const Args& args, std::ostream& out, std::ostream& err) {
  const uint64_t seed = args.number("--seed").value_or(files::kDefaultSeed);
  const std::string dir = args.text("--out").value_or("out");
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
