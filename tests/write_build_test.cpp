// The files a build writes: the same bytes as the image built in memory, whatever the order in
// which their pieces were put together; the output folder replaced whole, by one build at a
// time, holding nothing but its build's files and the user's, never written through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "cli_run.hpp"
#include "files/image_build.hpp"
#include "files/in_order.hpp"
#include "files/output_file.hpp"
#include "image_files.hpp"
#include "inst/selection.hpp"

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

// A folder where a file of the build goes is the previous build's to replace, as the rest.
TEST(WriteBuild, AFolderWhereAFileGoesIsReplacedWithTheRest) {
  TempDir dir("in-the-way");
  ASSERT_FALSE(files::write_build({}, dir.path).error);
  fs::remove(dir.path / "image.mif");
  fs::create_directory(dir.path / "image.mif");
  const files::BuildResult r = files::write_build(object::with_seed(5), dir.path);
  ASSERT_FALSE(r.error) << *r.error;
  expect_same_files(files_in(dir.path), expected_files(files::build_image(object::with_seed(5))));
}

// A file is created afresh: one that cannot be is named as the user knows it; an existing file
// or a link in its place is never opened, and what the link leads to stays as it was.
TEST(WriteBuild, AFileIsCreatedAfreshAndNamedAsTheUserKnowsIt) {
  TempDir dir("unwritable");
  const fs::path missing = dir.path / "no-such-folder" / "image.elf";
  {
    files::OutputFile f(missing, "out/image.elf");
    f.write("some bytes");
    const std::optional<std::string> e = f.close();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, "cannot write out/image.elf: No such file or directory");
  }
  std::ofstream(dir.path / "victim") << "precious";
  fs::create_symlink(dir.path / "victim", dir.path / "image.bin");
  {
    files::OutputFile f(dir.path / "image.bin", "out/image.bin");
    f.write("some bytes");
    EXPECT_EQ(f.close(), "cannot write out/image.bin: File exists");
  }
  EXPECT_EQ(read(dir.path / "victim"), "precious");
}

// `bootprobe build` with `args` as a child the test can stop part-way; its outputs go nowhere.
pid_t spawn_build(const std::vector<std::string>& args) {
  std::vector<std::string> words = {BOOTPROBE_EXE, "build"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, BOOTPROBE_EXE, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}
int exit_status(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -2;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The names beside `dir` in the folder that holds it.
std::vector<std::string> beside(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.parent_path()))
    if (e.path().filename() != dir.filename()) names.push_back(e.path().filename().string());
  return names;
}

using Files = std::map<std::string, std::string>;
Files with(Files f, const std::string& name, const std::string& bytes) {
  f[name] = bytes;
  return f;
}

class OutputFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one_ = new Files(expected_files(default_image()));
    two_ = new Files(expected_files(files::build_image(object::with_seed(2))));
  }
  static void TearDownTestSuite() { delete one_, delete two_; }
  static Files* one_;
  static Files* two_;
  TempDir dir_{std::string("folder-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  fs::path out_ = dir_.path / "out";
};
Files* OutputFolder::one_ = nullptr;
Files* OutputFolder::two_ = nullptr;

// Builds stopped at any moment, by SIGKILL or SIGINT, leave the folder whole: all of one seed's
// files or all of the other's, never a mix, and the user's file in it or, when the stop fell
// between the swap and its carrying over, beside it for the next build to bring back. The next
// build removes all they left.
TEST_F(OutputFolder, AStoppedBuildLeavesTheFolderWholeAndTheNextCleansUp) {
  ASSERT_FALSE(files::write_build({}, out_).error);
  std::ofstream(out_ / "notes.txt") << "mine";
  for (int i = 0; i < 12; ++i) {
    const pid_t pid = spawn_build({"--seed", i % 2 ? "1" : "2", "--out", out_.string()});
    std::this_thread::sleep_for(std::chrono::microseconds(2000 * i));
    kill(pid, i % 3 ? SIGKILL : SIGINT);
    exit_status(pid);
    Files got = files_in(out_);
    got.erase("notes.txt");
    EXPECT_TRUE(got == *one_ || got == *two_) << "stopped after " << 2 * i << " ms";
  }
  ASSERT_EQ(exit_status(spawn_build({"--out", out_.string()})), 0);
  expect_same_files(files_in(out_), with(*one_, "notes.txt", "mine"));
  EXPECT_EQ(beside(out_), std::vector<std::string>{});
}

// Two builds into one folder take turns: both succeed, and the folder is one of them whole.
TEST_F(OutputFolder, BuildsIntoOneFolderTakeTurns) {
  for (int round = 0; round < 4; ++round) {
    const pid_t a = spawn_build({"--seed", "1", "--out", out_.string()});
    const pid_t b = spawn_build({"--seed", "2", "--out", out_.string()});
    EXPECT_EQ(exit_status(a), 0);
    EXPECT_EQ(exit_status(b), 0);
    const Files got = files_in(out_);
    EXPECT_TRUE(got == *one_ || got == *two_) << "round " << round;
    EXPECT_EQ(beside(out_), std::vector<std::string>{});
  }
}

// The folder holds what its image's build writes and the user's own files, nothing more: no
// source of a routine the image does not hold, no temporary file of an earlier build.
TEST_F(OutputFolder, HoldsExactlyWhatTheImagesBuildWrites) {
  object::BuildOptions all;
  all.tests = inst::all_tests().numbers;
  ASSERT_FALSE(files::write_build(all, out_).error);
  std::ofstream(out_ / "notes.txt") << "mine";
  fs::create_directory(out_ / "runs");
  std::ofstream(out_ / "runs" / "a.trace") << "trace";
  std::ofstream(out_ / ".image.elf.tmp4242") << "left by a killed build";
  std::ofstream(out_ / std::string(files::kSourceFolder) / ".n1_add.S.tmp4242") << "so was this";
  ASSERT_FALSE(files::write_build({}, out_).error);
  expect_same_files(files_in(out_),
                    with(with(*one_, "notes.txt", "mine"), "runs/a.trace", "trace"));
}

// A build or a trace writes through no link planted where an earlier version put its temporary
// files (a name of the process number, known ahead), nor through one among the fresh folders
// beside the output: the file linked to stays as it was, and the output is a plain file.
TEST_F(OutputFolder, NothingIsWrittenThroughALink) {
  const TempDir other("folder-victim");
  const fs::path victim = other.path / "victim", victim_dir = other.path / "dir";
  std::ofstream(victim) << "precious";
  fs::create_directory(victim_dir);
  std::ofstream(victim_dir / "kept") << "kept";
  ASSERT_FALSE(files::write_build({}, out_).error);
  fs::create_directory_symlink(victim_dir, dir_.path / ".out.build-planted");
  const std::string trace = (dir_.path / "run.trace").string();
  const std::string exe = shell_quoted(BOOTPROBE_EXE),
                    link = "ln -s " + shell_quoted(victim.string());
  const std::pair<fs::path, std::string> runs[] = {
      {out_ / ".image.ld.tmp", exe + " build --seed 2 --out " + shell_quoted(out_.string())},
      {dir_.path / ".run.trace.tmp",
       exe + " run " + shell_quoted(default_elf()) + " --trace " + shell_quoted(trace)}};
  for (const auto& [planted, run] : runs) {
    const std::string cmd = link + " " + shell_quoted(planted.string()) + "$$ && exec " + run;
    const int raw = std::system(("sh -c " + shell_quoted(cmd + " >/dev/null")).c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << run;
  }
  EXPECT_EQ(read(victim), "precious");
  EXPECT_EQ(read(victim_dir / "kept"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(victim_dir), fs::directory_iterator()), 1);
  for (const fs::path& p : {out_ / "image.ld", fs::path(trace)})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
  expect_same_files(files_in(out_), *two_);
}

// A build that fails part-way (the file-size limit cuts its largest file) leaves the previous
// folder as it was and nothing beside it.
TEST_F(OutputFolder, AFailedBuildLeavesThePreviousFolderWhole) {
  ASSERT_FALSE(files::write_build({}, out_).error);
  std::ofstream(out_ / "notes.txt") << "mine";
  const std::string err =
      (dir_.path.parent_path() / (dir_.path.filename().string() + ".err")).string();
  const std::string cmd = "trap '' XFSZ; ulimit -f 64; exec " + shell_quoted(BOOTPROBE_EXE) +
                          " build --seed 2 --out " + shell_quoted(out_.string()) +
                          " >/dev/null 2>" + shell_quoted(err);
  const int raw = std::system(("sh -c " + shell_quoted(cmd)).c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 73);
  const std::string why = read(err);
  fs::remove(err);
  EXPECT_EQ(why.rfind("bootprobe build: cannot write " + out_.string() + "/image.", 0), 0u) << why;
  EXPECT_NE(why.find(": File too large\n"), std::string::npos) << why;
  expect_same_files(files_in(out_), with(*one_, "notes.txt", "mine"));
  EXPECT_EQ(beside(out_), std::vector<std::string>{});
}

// Parts started in order by several workers, finished in whatever order their work takes, come
// out in order.
TEST(InOrder, PartsFinishedInAnyOrderAreWrittenInOrder) {
  TempDir dir("in-order");
  files::OutputFile f(dir.path / "parts.txt", "parts.txt");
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
  ASSERT_FALSE(f.close());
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
  files::OutputFile f(dir.path / "parts.txt", "parts.txt");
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
  ASSERT_FALSE(f.close());
  EXPECT_EQ(read(dir.path / "parts.txt"), "") << "nothing is written after the file is abandoned";
}

}  // namespace
}  // namespace bp::test
