// The shared argument parser on a small command of its own: where values come from, what ends
// the options, what a repeatable option keeps, and the numbers it takes at the edges of a range.
#include "cli/args.hpp"

#include <gtest/gtest.h>

namespace bp::cli {
namespace {

constexpr Operand kOperands[] = {{"A", "the operand"}};
constexpr Option kOptions[] = {
    {.name = "--n", .placeholder = "N", .value = Value::number, .min = 1, .max = 10},
    {.name = "--flag"},
    {.name = "--file", .placeholder = "FILE", .value = Value::file},
    {.name = "--each", .placeholder = "X", .value = Value::file, .repeatable = true},
};
constexpr Command kTest = {.name = "test", .operands = kOperands, .options = kOptions};

Args parsed(const std::vector<std::string>& words) {
  auto r = parse_args(kTest, words);
  EXPECT_TRUE(r) << r.error();
  return r ? r.value() : Args{};
}

TEST(Args, WhereValuesComeFrom) {
  const Args a = parsed({"--n=3", "x", "--file", "-", "--flag"});
  EXPECT_EQ(a.operands, std::vector<std::string>{"x"});
  EXPECT_EQ(a.number("--n"), 3u);
  EXPECT_EQ(a.text("--file"), "-");  // "-" is a value like any other
  EXPECT_TRUE(a.has("--flag"));
  EXPECT_FALSE(parsed({"x"}).has("--flag"));
  EXPECT_EQ(parsed({"x"}).number("--n"), std::nullopt);
  // The next word is the value whatever it looks like; after "=" the rest of the word, '=' too.
  EXPECT_EQ(parsed({"--file", "--flag", "x"}).text("--file"), "--flag");
  EXPECT_EQ(parsed({"--file=a=b", "x"}).text("--file"), "a=b");
  // "--" ends the options; "-" alone is an operand.
  EXPECT_EQ(parsed({"--", "--flag"}).operands, std::vector<std::string>{"--flag"});
  EXPECT_FALSE(parsed({"--", "--flag"}).has("--flag"));
  EXPECT_EQ(parsed({"-"}).operands, std::vector<std::string>{"-"});
}

TEST(Args, ARepeatableOptionKeepsEveryValueInOrder) {
  EXPECT_EQ(parsed({"--each", "a", "x", "--each=b", "--each", "a"}).all("--each"),
            (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_FALSE(parse_args(kTest, {"x", "--file", "a", "--file", "a"}));  // even the same value
}

// A repeatable last operand takes one or more words; without one, none is left over.
TEST(Args, ARepeatableLastOperand) {
  static constexpr Operand kWords[] = {{"A", "the first"}, {"W", "the words", true}};
  static constexpr Command kMany = {.name = "many", .operands = kWords};
  const auto r = parse_args(kMany, {"a", "1", "--", "-2", "3"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value().operands, (std::vector<std::string>{"a", "1", "-2", "3"}));
  const auto none = parse_args(kMany, {"a"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "missing W");
  EXPECT_EQ(synopsis(kMany), "bootprobe many A W...");
  EXPECT_EQ(parse_args(kTest, {"x", "y"}).error(), "unexpected argument 'y'");
}

TEST(Args, HelpWinsOverAnyProblem) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help"}, {"--bogus", "-h"}, {"x", "y", "--n", "99", "--help"}}) {
    const auto r = parse_args(kTest, words);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r.value().help);
  }
  // A value that reads "--help" is a value.
  EXPECT_FALSE(parsed({"--file", "--help", "x"}).help);
}

TEST(Args, NumbersAtTheEdges) {
  EXPECT_EQ(parsed({"--n", "1", "x"}).number("--n"), 1u);
  EXPECT_EQ(parsed({"--n", "0xA", "x"}).number("--n"), 10u);
  EXPECT_EQ(parsed({"--n", "0X0a", "x"}).number("--n"), 10u);
  for (const char* bad : {"0", "11", "0xb", "", "+1", "1 ", "0x", "x1", "1.0"})
    EXPECT_FALSE(parse_args(kTest, {"--n", bad, "x"})) << bad;
  const uint64_t max = UINT64_MAX;
  EXPECT_EQ(parse_number("--seed", "18446744073709551615", 0, max).value(), max);
  EXPECT_EQ(parse_number("--seed", "0xffffffffffffffff", 0, max).value(), max);
  EXPECT_EQ(parse_number("--seed", "0", 0, max).value(), 0u);
  EXPECT_EQ(parse_number("--seed", "007", 0, max).value(), 7u);
  EXPECT_FALSE(parse_number("--seed", "18446744073709551616", 0, max));
  EXPECT_FALSE(parse_number("--seed", "0x10000000000000000", 0, max));
}

}  // namespace
}  // namespace bp::cli
