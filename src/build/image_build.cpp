// Image build and output files.
#include "build/image_build.hpp"

#include <unistd.h>

#include <fstream>
#include <string_view>
#include <system_error>

#include "build/image_elf.hpp"
#include "build/listing.hpp"
#include "build/reginfo.hpp"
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
  out.closing_record = append_closing_record(out.linked);
  out.elf = image_elf(out.linked);
  for (uint32_t w : out.linked.text) image::elf::put32(out.bin, w);
  out.bin.insert(out.bin.end(), kDataSize, 0);
  out.listing = listing(out.linked, out.closing_record, seed);
  out.sources = module_sources(out.linked, seed);
  return out;
}

namespace {

std::optional<std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path tmp =
      path.parent_path() /
      (std::string(".") + path.filename().string() + ".tmp" + std::to_string(getpid()));
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return "cannot write " + tmp.string();
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
  auto view = [](const std::vector<uint8_t>& b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  std::vector<std::pair<std::filesystem::path, std::string_view>> files = {
      {"image.elf", view(out.elf)}, {"image.bin", view(out.bin)}, {"image.lst", out.listing}};
  for (const TextFile& s : out.sources) files.emplace_back(s.path, s.text);
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = dir / name;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return "cannot create folder " + path.parent_path().string() + ": " + ec.message();
    if (auto err = write_file(path, bytes)) return err;
  }
  return std::nullopt;
}

}  // namespace bp::build
