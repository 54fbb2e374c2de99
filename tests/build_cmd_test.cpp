// `bootprobe build` as a user runs it: the files it writes, its usage errors, and what it leaves
// behind when the output folder cannot take the files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct Cli {
  int status;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class BuildCmd : public ::testing::Test {
 protected:
  fs::path dir_ =
      fs::temp_directory_path() / ("bp_build_cmd_" + std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  Cli build(const std::string& args) {
    const std::string cmd = std::string("'") + BOOTPROBE_EXE + "' build " + args +
                            " >/dev/null 2>'" + (dir_ / "err").string() + "' </dev/null";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "err")};
  }
};

TEST_F(BuildCmd, WritesEveryOutputAndTheSameBytesForTheSameSeed) {
  const fs::path a = dir_ / "a", b = dir_ / "b", c = dir_ / "c";
  ASSERT_EQ(build("--out '" + a.string() + "'").status, 0);
  ASSERT_EQ(build("--seed 1 --out '" + b.string() + "'").status, 0);
  ASSERT_EQ(build("--seed 0x2 --out '" + c.string() + "'").status, 0);
  for (const char* f : {"image.elf", "image.bin", "image.lst", "image.hex", "image.coe",
                        "image.mif", "image.ld", "src/start.S", "src/inst/n7_or.S"}) {
    EXPECT_TRUE(fs::is_regular_file(a / f)) << f;
    EXPECT_EQ(slurp(a / f), slurp(b / f)) << f;
  }
  EXPECT_NE(slurp(a / "image.bin"), slurp(c / "image.bin"));
  // The memory-initialisation files hold the words of image.bin, the reset jump first.
  const std::string hex = slurp(a / "image.hex");
  EXPECT_EQ(hex.substr(0, 9), "0bf000e3\n");
  EXPECT_EQ(static_cast<std::size_t>(std::count(hex.begin(), hex.end(), '\n')),
            slurp(a / "image.bin").size() / 4);
  for (const auto& e : fs::recursive_directory_iterator(a))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(BuildCmd, UsageErrorsExit64WithAOneLineReason) {
  const std::string usage = "usage: bootprobe build [--seed N] [--out DIR]";
  for (const char* args : {"--seed", "--seed 12x", "--seed -1", "--seed 0x", "--out", "--bogus",
                           "--seed 99999999999999999999999"}) {
    const Cli r = build(args);
    EXPECT_EQ(r.status, 64) << args;
    EXPECT_NE(r.err.find(usage), std::string::npos) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << args << ": " << r.err;
  }
}

TEST_F(BuildCmd, AnOutputThatIsAFileIsRefused) {
  std::ofstream(dir_ / "plain") << "not a folder";
  const Cli r = build("--out '" + (dir_ / "plain").string() + "'");
  EXPECT_EQ(r.status, 73);
  EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir_ / "plain"), "not a folder");
}

TEST_F(BuildCmd, AFailedBuildLeavesThePreviousOutputsIntact) {
  const fs::path out = dir_ / "out";
  ASSERT_EQ(build("--out '" + out.string() + "'").status, 0);
  const std::string elf = slurp(out / "image.elf");
  // The next build, with other vectors, cannot create its source folder.
  fs::remove_all(out / "src");
  std::ofstream(out / "src") << "in the way";
  const Cli r = build("--seed 7 --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 73);
  EXPECT_EQ(slurp(out / "image.elf"), elf);
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
