// The files a build writes: the same bytes as the image built in memory, whatever the order in
// which their pieces were put together; a rebuild over earlier outputs replaces all of them; a
// build that cannot write leaves the earlier outputs as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "files/image_build.hpp"
#include "files/in_order.hpp"
#include "files/output_file.hpp"
#include "image_files.hpp"

namespace bp::test {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Every file of `o` under its name in the output folder.
std::map<std::string, std::string> expected_files(const files::Output& o) {
  std::map<std::string, std::string> files = {
      {"image.elf", text(o.elf)},   {"image.bin", text(o.bin)}, {"image.lst", o.listing},
      {"image.hex", o.hex},         {"image.coe", o.coe},       {"image.mif", o.mif},
      {"image.ld", o.linker_script}};
  for (const files::TextFile& s : o.sources) files[s.path] = s.text;
  return files;
}

std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read(e.path());
  return files;
}

void expect_same_files(const std::map<std::string, std::string>& got,
                       const std::map<std::string, std::string>& want) {
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name << " was not written";
    EXPECT_TRUE(it->second == bytes) << name << " differs from the image built in memory ("
                                     << it->second.size() << " bytes, want " << bytes.size() << ")";
  }
}

TEST(WriteBuild, FilesAreTheImageBuiltInMemory) {
  expect_same_files(files_in(default_image_dir()), expected_files(default_image()));
}

TEST(WriteBuild, ARebuildReplacesEveryFile) {
  TempDir dir("rebuild");
  ASSERT_FALSE(files::write_build({}, dir.path).error);
  const files::BuildResult r = files::write_build(object::with_seed(5), dir.path);
  ASSERT_FALSE(r.error) << *r.error;
  const files::Output o = files::build_image(object::with_seed(5));
  EXPECT_EQ(r.boot_bytes, o.bin.size());
  expect_same_files(files_in(dir.path), expected_files(o));
}

TEST(WriteBuild, AFolderInTheWayOfAFileLeavesTheEarlierOutputs) {
  TempDir dir("in-the-way");
  ASSERT_FALSE(files::write_build({}, dir.path).error);
  const std::map<std::string, std::string> before = files_in(dir.path);
  // image.mif comes after image.elf, image.bin and image.lst in the order files are renamed.
  fs::remove(dir.path / "image.mif");
  fs::create_directory(dir.path / "image.mif");
  std::map<std::string, std::string> want = before;
  want.erase("image.mif");
  const files::BuildResult r = files::write_build(object::with_seed(5), dir.path);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("image.mif"), std::string::npos) << *r.error;
  EXPECT_TRUE(fs::is_directory(dir.path / "image.mif"));
  expect_same_files(files_in(dir.path), want);  // nothing replaced, no temporary file left
}

TEST(WriteBuild, AFileThatCannotBeWrittenIsNamedAndLeavesNothing) {
  TempDir dir("unwritable");
  const fs::path missing = dir.path / "no-such-folder" / "image.elf";
  {
    files::OutputFile f(missing);
    f.write("some bytes");
    const std::optional<std::string> e = f.close();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->rfind("cannot write " + missing.string() + ": ", 0), 0u) << *e;
    EXPECT_EQ(f.commit(), e);
  }
  // A file written whole but never committed is gone with its writer.
  {
    files::OutputFile f(dir.path / "image.bin");
    f.write("some bytes");
    EXPECT_FALSE(f.close());
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// Parts started in order by several workers, finished in whatever order their work takes, come
// out in order.
TEST(InOrder, PartsFinishedInAnyOrderAreWrittenInOrder) {
  TempDir dir("in-order");
  files::OutputFile f(dir.path / "parts.txt");
  constexpr std::size_t kParts = 64;
  files::BufferPool pool;
  files::InOrder q(f, kParts, 3, pool);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w)
    workers.emplace_back([&, w] {
      for (std::size_t i; (i = next++) < kParts;) {
        std::string part = q.start(i);
        EXPECT_TRUE(part.empty()) << "a recycled buffer comes back empty";
        // Uneven work, so that later parts often finish first.
        std::this_thread::sleep_for(std::chrono::microseconds(((i * 7 + w) % 5) * 200));
        part += "part ";
        part += std::to_string(i);
        part += '\n';
        q.put(i, std::move(part));
      }
    });
  for (std::thread& t : workers) t.join();
  ASSERT_FALSE(f.commit());
  std::string want;
  for (std::size_t i = 0; i < kParts; ++i) {
    want += "part ";
    want += std::to_string(i);
    want += '\n';
  }
  EXPECT_EQ(read(dir.path / "parts.txt"), want);
}

TEST(InOrder, AnAbandonedFileReleasesTheWorkersWaitingToStart) {
  TempDir dir("abandoned");
  files::OutputFile f(dir.path / "parts.txt");
  files::BufferPool pool;
  files::InOrder q(f, 3, 1, pool);
  (void)q.start(0);  // under way, and never put: its worker failed
  auto waiting = std::async(std::launch::async, [&] { return q.start(1); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "part 1 may start only once part 0 is written";
  q.abandon();
  const bool released = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!released) q.put(0, "");  // lets the waiting worker go, so that the test fails, not hangs
  EXPECT_TRUE(released);
  q.put(0, "late\n");
  q.put(1, "later\n");
  ASSERT_FALSE(f.commit());
  EXPECT_EQ(read(dir.path / "parts.txt"), "") << "nothing is written after the file is abandoned";
}

}  // namespace
}  // namespace bp::test
