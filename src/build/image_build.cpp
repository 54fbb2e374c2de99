// Image build and output files.
#include "build/image_build.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "build/image_elf.hpp"
#include "image/elf.hpp"
#include "inst/catalogue.hpp"
#include "inst/routines.hpp"
#include "start/start.hpp"

namespace bp::build {

std::vector<image::Module> modules(uint64_t seed) {
  std::vector<std::string> calls;
  for (const inst::Routine& r : inst::kRoutines) calls.push_back(r.symbol());
  std::vector<image::Module> ms;
  ms.push_back(start::start_module(calls));
  for (int number : inst::kLinkOrder) ms.push_back(inst::build_routine(number, seed));
  return ms;
}

Output build_image(uint64_t seed) {
  Output out;
  out.linked = image::link(modules(seed), kTextBase);
  out.elf = image_elf(out.linked);
  for (uint32_t w : out.linked.text) image::elf::put32(out.bin, w);
  out.bin.insert(out.bin.end(), kDataSize, 0);
  return out;
}

namespace {

std::optional<std::string> write_file(const std::filesystem::path& path,
                                      const std::vector<uint8_t>& bytes) {
  const std::filesystem::path tmp =
      path.parent_path() / ("." + path.filename().string() + ".tmp" + std::to_string(getpid()));
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return "cannot write " + tmp.string();
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    f.flush();
    if (!f) {
      f.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return "cannot write " + tmp.string();
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return "cannot write " + path.string() + ": " + ec.message();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_outputs(const Output& out, const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
    return "output folder " + dir.string() + " is not a folder";
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create output folder " + dir.string() + ": " + ec.message();
  for (const auto& [name, bytes] :
       {std::pair{"image.elf", &out.elf}, std::pair{"image.bin", &out.bin}})
    if (auto err = write_file(dir / name, *bytes)) return err;
  return std::nullopt;
}

}  // namespace bp::build
