// `bootprobe build` as a user runs it: the files it writes, and what it leaves behind when the
// output folder cannot take the files. Its usage errors are in cli_messages_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_run.hpp"

namespace bp::test {
namespace {

namespace fs = std::filesystem;

class BuildCmd : public ::testing::Test {
 protected:
  TempDir dir_{std::string("build-cmd-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  Cli build(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"build"};
    words.insert(words.end(), args.begin(), args.end());
    return bootprobe(words);
  }
};

TEST_F(BuildCmd, WritesEveryOutputAndTheSameBytesForTheSameSeed) {
  const fs::path a = dir_.path / "a", b = dir_.path / "b", c = dir_.path / "c";
  ASSERT_EQ(build({"--out", a.string()}).status, 0);
  ASSERT_EQ(build({"--seed", "1", "--out=" + b.string()}).status, 0);
  ASSERT_EQ(build({"--seed=0x2", "--out", c.string()}).status, 0);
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

TEST_F(BuildCmd, EveryBuildEndsWithTheBootMemoryItNeeds) {
  for (const std::vector<std::string>& opts : {std::vector<std::string>{},
                                               {"--cases", "3", "--load-delay"},
                                               {"--board", "0xBFFFF000", "--seed", "9"},
                                               {"--board", "0xBFC40000", "--cases", "8"}}) {
    const fs::path out = dir_.path / "out";
    std::vector<std::string> args = opts;
    args.insert(args.end(), {"--out", out.string()});
    const Cli c = build(args);
    ASSERT_EQ(c.status, 0) << c.err;
    const std::size_t bytes = fs::file_size(out / "image.bin");
    const std::string last = c.out.substr(c.out.rfind('\n', c.out.size() - 2) + 1);
    EXPECT_EQ(last, "boot memory: " + std::to_string(bytes) + " bytes from 0xbfc00000 (" +
                        std::to_string((bytes + 1023) / 1024) + " KiB)\n");
  }
}

TEST_F(BuildCmd, DefaultTestsAreTheDefaultImageAndOthersNameThemselves) {
  const fs::path a = dir_.path / "a", b = dir_.path / "b", c = dir_.path / "c";
  ASSERT_EQ(build({"--out", a.string()}).status, 0);
  ASSERT_EQ(build({"--tests", "default", "--out", b.string()}).status, 0);
  ASSERT_EQ(build({"--tests=1-5,slt,lb", "--out", c.string()}).status, 0);
  for (const char* f :
       {"image.elf", "image.bin", "image.lst", "image.hex", "image.ld", "src/start.S"})
    EXPECT_EQ(slurp(a / f), slurp(b / f)) << f;
  // The files of a chosen image say how it was built, and hold just its routines.
  EXPECT_NE(slurp(c / "image.lst").find("--seed 1 --tests 1-5,8,37:"), std::string::npos);
  EXPECT_NE(slurp(c / "src/inst/n37_lb.S")
                .find("test routine 37, lb (bootprobe build --seed 1 "
                      "--tests 1-5,8,37;"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(c / "src/inst/n7_or.S"));
}

// The seeds at the ends of the range, in decimal and hexadecimal, as the listing names them: a
// hex digit misread or a prefix not taken shows here.
TEST_F(BuildCmd, SeedsAtTheEndsOfTheirRange) {
  const std::pair<const char*, const char*> seeds[] = {
      {"0", "0"},
      {"0x0", "0"},
      {"007", "7"},
      {"0XfF", "255"},
      {"18446744073709551615", "18446744073709551615"},
      {"0xffffffffffffffff", "18446744073709551615"},
  };
  for (const auto& [arg, decimal] : seeds) {
    const fs::path out = dir_.path / "out";
    ASSERT_EQ(build({"--seed", arg, "--out", out.string()}).status, 0) << arg;
    const std::string lst = slurp(out / "image.lst");
    EXPECT_EQ(lst.substr(0, lst.find(':')), std::string("# bootprobe build --seed ") + decimal)
        << arg;
  }
}

TEST_F(BuildCmd, AnOutputThatIsAFileIsRefused) {
  std::ofstream(dir_.path / "plain") << "not a folder";
  const Cli r = build({"--out", (dir_.path / "plain").string()});
  EXPECT_EQ(r.status, 73);
  EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir_.path / "plain"), "not a folder");
}

// A file where the source folder goes is the earlier build's, replaced with the rest; the folder
// holding the current one is refused, as replacing it would leave the user in a removed folder.
TEST_F(BuildCmd, TheOutputFolderIsReplacedWholeButNeverTheCurrentOne) {
  const fs::path out = dir_.path / "out";
  ASSERT_EQ(build({"--out", out.string()}).status, 0);
  fs::remove_all(out / "src");
  std::ofstream(out / "src") << "in the way";
  EXPECT_EQ(build({"--seed", "7", "--out", out.string()}).status, 0);
  EXPECT_TRUE(fs::is_directory(out / "src" / "inst"));
  const Cli here = build({"--out", fs::current_path().string()});
  EXPECT_EQ(here.status, 73);
  EXPECT_NE(here.err.find("it holds the current folder"), std::string::npos) << here.err;
}

}  // namespace
}  // namespace bp::test
