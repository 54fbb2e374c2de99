// Image build and output files.
#include "build/image_build.hpp"

#include <unistd.h>

#include <fstream>
#include <future>
#include <string_view>
#include <system_error>

#include "build/image_elf.hpp"
#include "build/listing.hpp"
#include "build/meminit.hpp"
#include "build/parallel.hpp"
#include "build/reginfo.hpp"
#include "image/elf.hpp"
#include "inst/catalogue.hpp"
#include "inst/routines.hpp"
#include "start/start.hpp"

namespace bp::build {

// The start module takes slot 0 and gets the routine symbols in the order of kRoutines; the
// routines follow in the order of kLinkOrder, which decides their addresses.
std::vector<image::Module> modules(uint64_t seed) {
  std::vector<std::string> calls;
  for (const inst::Routine& r : inst::kRoutines) calls.push_back(r.symbol());
  std::vector<image::Module> ms(1 + inst::kLinkOrder.size());
  ms[0] = start::start_module(calls);
  // The vector already has its final size and each task assigns only slot i + 1, so no lock is
  // needed and the order does not depend on which task ends first.
  parallel_for(inst::kLinkOrder.size(),
               [&](std::size_t i) { ms[i + 1] = inst::build_routine(inst::kLinkOrder[i], seed); });
  return ms;
}

// Links first, closes the code section with the record, and derives every output from that one
// linked result.
Output build_image(uint64_t seed) {
  Output out;
  out.linked = image::link(modules(seed), kTextBase);
  // Must come before the two tasks below start: they read out.linked by reference while this
  // thread goes on, so it may not change after this.
  out.closing_record = append_closing_record(out.linked);
  auto listing_text =
      std::async(std::launch::async, [&] { return listing(out.linked, out.closing_record, seed); });
  // If something below throws, the futures are destroyed before `out`, and a future from
  // std::async waits for its task, so no task outlives the data it refers to.
  auto source_files =
      std::async(std::launch::async, [&] { return module_sources(out.linked, seed); });
  out.elf = image_elf(out.linked);
  for (uint32_t w : out.linked.text) image::elf::put32(out.bin, w);
  // The initial data, all zero, sits directly behind the code, at the load address the ELF gives
  // .data. The hex, coe and mif texts are made from these bytes, so they have to follow this line.
  out.bin.insert(out.bin.end(), kDataSize, 0);
  out.hex = hex_file(out.bin);
  out.coe = coe_file(out.bin);
  out.mif = mif_file(out.bin);
  out.listing = listing_text.get();
  out.sources = source_files.get();
  return out;
}

namespace {

// Stays in the folder of the final file, so the rename does not cross file systems; the process id
// keeps two builds apart. For process 1234, out/image.elf becomes out/.image.elf.tmp1234.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
  return path.parent_path() /
         (std::string(".") + path.filename().string() + ".tmp" + std::to_string(getpid()));
}

// Writes `bytes` under the temporary name of `path`; the caller renames it into place.
std::optional<std::string> write_temporary(const std::filesystem::path& path,
                                           std::string_view bytes) {
  const std::filesystem::path tmp = temporary_name(path);
  std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
  if (!f) return "cannot write " + tmp.string();
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the check, since an error met only in the destructor would go unnoticed.
  f.flush();
  if (!f) return "cannot write " + tmp.string();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_outputs(const Output& out, const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
    return "output folder " + dir.string() + " is not a folder";
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create output folder " + dir.string() + ": " + ec.message();
  // The views borrow the bytes of `out`, which the caller keeps alive for the whole call.
  auto view = [](const std::vector<uint8_t>& b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  std::vector<std::pair<std::filesystem::path, std::string_view>> files = {
      {"image.elf", view(out.elf)}, {"image.bin", view(out.bin)}, {"image.lst", out.listing},
      {"image.hex", out.hex},       {"image.coe", out.coe},       {"image.mif", out.mif}};
  for (const TextFile& s : out.sources) files.emplace_back(s.path, s.text);
  // All folders are made here, one after another, so the parallel writes find them in place.
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path parent = (dir / name).parent_path();
    std::filesystem::create_directories(parent, ec);
    if (ec) return "cannot create folder " + parent.string() + ": " + ec.message();
  }
  // Every file goes to its temporary name first; only when all are written are they renamed
  // into place, so a failed build leaves the previous outputs as they were.
  std::vector<std::optional<std::string>> errors(files.size());
  // Each task writes its own file and its own error slot; the results are looked at only after the
  // loop has finished.
  parallel_for(files.size(), [&](std::size_t i) {
    errors[i] = write_temporary(dir / files[i].first, files[i].second);
  });
  std::optional<std::string> failure;
  // Keeps the first failure in file order, so the message does not depend on the timing of the
  // threads.
  for (const auto& e : errors)
    if (e && !failure) failure = e;
  // If a write failed, `failure` is set before the first pass, so nothing is renamed and each
  // temporary file is removed. A failing rename switches the remaining passes to removal in the
  // same way.
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = dir / name;
    if (!failure) {
      std::filesystem::rename(temporary_name(path), path, ec);
      if (ec) failure = "cannot write " + path.string() + ": " + ec.message();
    }
    // A temporary file that was never created is no problem here: the result in `ec` is not looked
    // at, and the reason is already held in `failure`.
    if (failure) std::filesystem::remove(temporary_name(path), ec);
  }
  return failure;
}

}  // namespace bp::build
