// Image build and output files.
#include "files/image_build.hpp"

#include <deque>
#include <future>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "files/image_elf.hpp"
#include "files/in_order.hpp"
#include "files/linker_script.hpp"
#include "files/listing.hpp"
#include "files/meminit.hpp"
#include "files/output_file.hpp"
#include "files/output_folder.hpp"
#include "files/parallel.hpp"
#include "files/reginfo.hpp"
#include "inst/catalogue.hpp"
#include "inst/routines.hpp"
#include "inst/selection.hpp"
#include "object/elf_write.hpp"
#include "start/start.hpp"
#include "stream/stream.hpp"

namespace bp::files {

namespace {

std::string_view bytes_of(const std::vector<uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::vector<uint8_t> boot_memory(const image::Linked& linked) {
  std::vector<uint8_t> bin;
  bin.reserve(linked.text.size() * 4 + kDataSize);
  object::put32s(bin, linked.text);
  bin.insert(bin.end(), kDataSize, 0);
  return bin;
}

// Room reserved for a module's piece of the listing and for its source, per word of code: a
// little more than the default image needs, so that a piece never grows by copying.
constexpr std::size_t kListingBytesPerWord = 96;
constexpr std::size_t kSourceBytesPerWord = 24;
// Pieces of the listing put together ahead of the one being written.
constexpr std::size_t kListingPartsAhead = 16;

// Why the board page of `build` cannot serve an image of `boot_bytes`, as a reason for the user.
std::optional<std::string> board_fits(const object::BuildOptions& build, std::size_t boot_bytes) {
  auto why = object::board_problem(build.board, static_cast<uint32_t>(boot_bytes));
  if (why) return "--board " + *why;
  return std::nullopt;
}

}  // namespace

namespace {

// The modules in link order, and the blocks of the stream routines behind the others.
struct Built {
  std::vector<image::Module> modules;
  std::vector<std::vector<stream::Block>> blocks;  // of modules[first_stream] on
  std::size_t first_stream = 0;
};

Built built_modules(const object::BuildOptions& build) {
  const inst::Selection tests = inst::tests_of(build);
  const std::vector<int> streams = stream::stream_numbers(build);
  std::vector<start::Call> calls;
  for (int k : tests.numbers) calls.push_back({k, inst::routine(k).symbol()});
  for (int k : streams) calls.push_back({k, stream::routine_symbol(k)});
  const std::vector<int> order = inst::link_order(tests);
  Built b;
  b.first_stream = 1 + order.size();
  b.modules.resize(b.first_stream + streams.size());
  b.blocks.resize(streams.size());
  b.modules[0] = start::start_module(calls, build, tests.handler(), tests.directed());
  if (tests.is_default() && build.stream == 0 && build.board == object::kDefaultBoard &&
      b.modules[0].size_bytes() != start::kStartSize)
    throw std::logic_error("start module is not 0x688 bytes");
  parallel_for(order.size() + streams.size(), [&](std::size_t i) {
    if (i < order.size()) {
      b.modules[i + 1] = inst::build_routine(order[i], build);
      return;
    }
    stream::StreamModule s = stream::stream_module(build, streams[i - order.size()]);
    b.modules[i + 1] = std::move(s.module);
    b.blocks[i - order.size()] = std::move(s.blocks);
  });
  return b;
}

}  // namespace

std::vector<image::Module> modules(const object::BuildOptions& build) {
  return built_modules(build).modules;
}

image::Linked linked_modules(const object::BuildOptions& build) {
  Built b = built_modules(build);
  image::Linked l = image::place(std::move(b.modules), kTextBase);
  parallel_for(l.modules.size(), [&](std::size_t i) { image::complete(l, i); });
  if (b.blocks.empty()) return l;
  // The stream blocks run in place, where every address they compute is the one they will have;
  // their compares then get the values the core left.
  const stream::Oracle oracle(l, build);
  parallel_for(b.blocks.size(), [&](std::size_t k) {
    const std::size_t i = b.first_stream + k;
    stream::fill_in(l.modules[i], l.placements[i], b.blocks[k], oracle);
    image::complete(l, i);
  });
  return l;
}

Output build_image(const object::BuildOptions& build) {
  Output out;
  out.linked = linked_modules(build);
  out.closing_record = append_closing_record(out.linked);
  out.bin = boot_memory(out.linked);
  if (auto why = board_fits(build, out.bin.size())) throw std::invalid_argument(*why);
  auto listing_text = std::async(std::launch::async,
                                 [&] { return listing(out.linked, out.closing_record, build); });
  auto source_files =
      std::async(std::launch::async, [&] { return module_sources(out.linked, build); });
  out.elf = image_elf(out.linked, build);
  out.hex = hex_file(out.bin);
  out.coe = coe_file(out.bin);
  out.mif = mif_file(out.bin);
  out.linker_script = linker_script(out.linked);
  out.listing = listing_text.get();
  out.sources = source_files.get();
  return out;
}

BuildResult write_build(const object::BuildOptions& build, const std::filesystem::path& dir) {
  // Every file goes into a fresh folder beside `dir`, which takes the place of `dir` only when all
  // are written and closed; a failed build removes it. The folder is made while the modules are
  // built; each file is created by the worker that first writes to it.
  const std::vector<std::string> image_files = {"image.elf", "image.bin", "image.lst", "image.hex",
                                                "image.coe", "image.mif", "image.ld"};
  std::vector<std::string> own = image_files;
  own.emplace_back(kSourceFolder.substr(0, kSourceFolder.find('/')));
  OutputFolder folder(dir, own);
  std::deque<OutputFile> files;
  auto place = [&](const std::filesystem::path& name) {
    files.emplace_back(folder.fresh() / name, dir / name);
  };
  auto open = [&]() -> std::optional<std::string> {
    if (auto e = folder.open({std::string(kSourceFolder)})) return e;
    for (const std::string& name : image_files) place(name);
    return std::nullopt;
  };
  // A board page in kseg1 at or above the reset vector may fall on the image's boot memory, known
  // only once the image is laid out: then no folder is made before that is checked.
  const bool board_first = object::board_problem(build.board, UINT32_MAX).has_value();
  std::future<std::optional<std::string>> opened;
  if (!board_first) opened = std::async(std::launch::async, open);
  std::optional<image::Linked> built;
  std::exception_ptr failed;
  try {
    built = linked_modules(build);
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    if (opened.valid()) opened.wait();
    std::rethrow_exception(failed);
  }
  BuildResult result;
  image::Linked& linked = *built;
  const uint32_t record = append_closing_record(linked);
  const std::vector<uint8_t> bin = boot_memory(linked);
  result.boot_bytes = bin.size();
  if ((result.error = board_fits(build, bin.size()))) {
    if (opened.valid()) opened.wait();
    result.usage = true;
    return result;
  }
  result.error = opened.valid() ? opened.get() : open();
  if (result.error) return result;
  const std::size_t m = linked.modules.size();
  for (const image::Module& mod : linked.modules) place(source_path(mod));
  OutputFile &elf = files[0], &bin_file = files[1], &lst = files[2], &script = files[6];

  BufferPool pool;
  InOrder listing_parts(lst, m, kListingPartsAhead, pool);
  {
    std::string head;
    listing_head(head, linked, build);
    lst.write(head);
  }
  // The ELF file first, the longest single piece; then the modules in link order, so that the
  // listing is written while it is put together; the memory files and the linker script fill in
  // behind them.
  parallel_for(
      m + 6,
      [&](std::size_t task) {
        const std::size_t j = task == 0 ? m : task < m + 1 ? task - 1 : task;
        if (j < m) {
          const std::size_t words = linked.placements[j].size / 4;
          std::string part = listing_parts.start(j);
          try {
            part.reserve(words * kListingBytesPerWord);
            listing_module(part, linked, j);
          } catch (...) {
            listing_parts.abandon();  // or the workers waiting for this part would wait for ever
            throw;
          }
          listing_parts.put(j, std::move(part));
          std::string source = pool.take();
          source.reserve(words * kSourceBytesPerWord);
          module_source_text(source, linked, j, build);
          files[image_files.size() + j].write(source);
          pool.give(std::move(source));
          return;
        }
        if (j == m) return elf.write(bytes_of(image_elf(linked, build)));
        if (j == m + 1) return bin_file.write(bytes_of(bin));
        if (j == m + 5) return script.write(linker_script(linked));
        // image.hex, image.coe, image.mif, in the order of `image_files`.
        using MemoryFile = void (*)(TextSink&, std::span<const uint8_t>);
        constexpr MemoryFile kMemoryFiles[] = {hex_file, coe_file, mif_file};
        const std::size_t k = j - m - 2;
        TextSink sink(files[3 + k]);
        kMemoryFiles[k](sink, bin);
      },
      kFileWorkers);
  {
    std::string tail;
    listing_tail(tail, linked, record);
    lst.write(tail);
  }
  // Taking the image apart, some ten thousand blocks of memory, takes about as long as closing
  // and renaming the files: it is done on another thread meanwhile.
  auto released = std::async(std::launch::async, [img = std::move(linked)]() mutable {
    const image::Linked gone = std::move(img);
  });
  for (OutputFile& f : files)
    if (auto e = f.close(); e && !result.error) result.error = e;
  if (!result.error) result.error = folder.commit();
  return result;
}

}  // namespace bp::files
