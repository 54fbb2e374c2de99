// `bootprobe build [--seed N] [--out DIR] [--board ADDR] [--load-delay] [--cases N]
// [--tests LIST] [--stream N] [--stream-ops LIST]`.
#include "cli/build_cmd.hpp"

#include <stdexcept>

#include "cli/commands.hpp"
#include "files/image_build.hpp"
#include "inst/selection.hpp"
#include "object/build_options.hpp"
#include "stream/draw.hpp"
#include "stream/stream.hpp"

namespace bp::cli {

// Translates the command's fields into BuildOptions, has the image files written and reports the
// result. Every option is checked before write_build is called, so a usage error found here leaves
// the output folder untouched. Optional fields are copied only when given, which keeps the
// defaults of BuildOptions for the others.
int cmd_build(const Args& args, std::ostream& out, std::ostream& err) {
  const BuildArgs a = args.fields<BuildArgs>();
  object::BuildOptions build;
  build.seed = a.seed;
  build.board = a.board;
  build.load_delay = a.load_delay;
  if (a.cases) build.cases = *a.cases;
  if (a.tests) {
    const inst::SelectionRead read = inst::read_tests(*a.tests);
    if (!read.tests) return usage_error(kBuild, err, read.error);
    build.tests = inst::tests_option(*read.tests);
  }
  if (a.stream) build.stream = *a.stream;
  if (a.stream_ops) {
    const stream::OpsRead read = stream::read_ops(*a.stream_ops);
    if (!read.ops) return usage_error(kBuild, err, read.error);
    // A list that amounts to the default set is not recorded, so naming the default gives the same
    // options as leaving --stream-ops out.
    if (*read.ops != stream::default_ops()) build.stream_ops = stream::ops_text(*read.ops);
  }
  // Runs after both stream options are in place, since it judges them together with the rest of
  // the build.
  if (auto why = stream::stream_problem(build)) return usage_error(kBuild, err, *why);
  const std::string& dir = a.out;
  // Alignment, segment and RAM now; the image's own boot memory once it is laid out.
  if (auto why = object::board_problem(build.board, 0))
    return usage_error(kBuild, err, "--board " + *why);
  files::BuildResult r;
  try {
    r = files::write_build(build, dir);
  } catch (const std::exception& e) {
    err << "bootprobe build: internal error: " << e.what() << "\n";
    return kExitInternal;
  }
  // A usage failure also sets r.error, so it must be tested before the general case or it would
  // end with kExitCantCreate.
  if (r.error && r.usage) return usage_error(kBuild, err, *r.error);
  if (r.error) {
    err << "bootprobe build: " << *r.error << "\n";
    return kExitCantCreate;
  }
  // The KiB figure is rounded up: 1025 bytes are shown as 2 KiB.
  out << "wrote " << dir
      << "/: image.elf, image.bin, image.lst, image.hex, image.coe, image.mif, image.ld and src/ ("
      << object::build_flags(build) << ")\n"
      << "boot memory: " << r.boot_bytes << " bytes from 0xbfc00000 ("
      << (r.boot_bytes + 1023) / 1024 << " KiB)\n";
  return kExitOk;
}

}  // namespace bp::cli
