// The default image is frozen: for each of three seeds, the SHA-256 of the boot-memory image and
// of its memory files as they were when the image was first run on a real core. Any change to a
// byte of code or data, for any seed, fails here, whatever it mends elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "image_files.hpp"

namespace bp {
namespace {

struct Frozen {
  const char* seed;
  const char* sums;  // `sha256sum image.bin image.coe image.hex image.mif`, as printed
};

const Frozen kFrozen[] = {
    {"1",
     "9756b68908f06ec2036a90fd536d09579ec8c2c4fb3f23f85293bcbd92962b55  image.bin\n"
     "67ca2882a56b3f9c6a9396c17b07b1fff2808086a5ea6f10103406c89dd85ad3  image.coe\n"
     "38ec8333598cd2d0864d15e5332d0d04badcdcbc3a442ad5e7a8de586a52ea8e  image.hex\n"
     "51f2f2eb4433cfe911169b094618cdac63624affea2335752e251f5b5097d80a  image.mif\n"},
    {"7",
     "7942ae0ec8613fa1752aeb5f9922194a7ce6a0af83c8dd2f6d5d0caa9b6cc905  image.bin\n"
     "713b94d5401a3484284d1b12007567129f225c3e205877e357b31bacc1ceea47  image.coe\n"
     "483e9ffc92f00465fff6acfe7ba5a88ce8ee0cc1adfac3bbefa13cb47e6e6dc8  image.hex\n"
     "79777f49282939f6ca2adc05243c796fb842545315a573f3a549493c01a12f3e  image.mif\n"},
    {"0x123456789abcdef",
     "deecd41d9416979bb3e1e401698b5220cd4f037154d3fa9c8db4b4d5b5c3a09b  image.bin\n"
     "45b8c9e530df4465138016fbf2f3c682dc17ed4410e7cb2394414925e449c00f  image.coe\n"
     "4802faa7957b87bfaa904596da7b4a1c050c3e04a1217acebf94bc5dfe6cbd00  image.hex\n"
     "1db0ba745f9347c61ce045664afaf7abf8a1743cd873bb2f01f9a0f328df68cd  image.mif\n"},
};

TEST(FrozenImage, CodeAndDataOfEverySeedAreTheFirstRunsBytes) {
  ASSERT_TRUE(test::have_tool("sha256sum"));
  for (const Frozen& f : kFrozen) {
    SCOPED_TRACE(f.seed);
    const test::TempDir dir(std::string("frozen-") + f.seed);
    const std::string out = dir.path.string();
    const auto built =
        test::run_tool(std::string(BOOTPROBE_EXE) + " build --seed " + f.seed + " --out " + out);
    ASSERT_EQ(built.status, 0) << built.out;
    const auto sums =
        test::run_tool("cd " + out + " && sha256sum image.bin image.coe image.hex image.mif");
    ASSERT_EQ(sums.status, 0) << sums.out;
    EXPECT_EQ(sums.out, f.sums);
  }
}

}  // namespace
}  // namespace bp
