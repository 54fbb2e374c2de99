// The shared argument parser on a small command of its own: where values come from, what ends
// the options, what a repeatable option keeps, and the numbers it takes at the edges of a range.
#include "cli/args.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "cli/commands.hpp"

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

// Every number option of every command at the ends of its range, as the help states it: one below
// the least (where there is one), the least, the largest and one past it, each in decimal and in
// hexadecimal. A bound of a definition moved by one shows here; a number option added without a
// row here fails the last check.
TEST(Args, EveryCommandsNumbersAtTheEndsOfTheirRange) {
  struct Row {
    std::string_view command, option;
    uint64_t min, max;
  };
  const Row rows[] = {
      {"build", "--seed", 0, UINT64_MAX},      {"build", "--board", 0, UINT32_MAX},
      {"build", "--cases", 1, UINT32_MAX},     {"run", "--switch", 0, UINT32_MAX},
      {"run", "--limit", 0, UINT64_MAX},       {"compare", "--max-differences", 0, UINT64_MAX},
      {"compare", "--ignore-routine", 0, 255}, {"coverage", "--jobs", 1, 256},
      {"coverage", "--limit", 1, UINT64_MAX},
  };
  auto dec = [](uint64_t v) { return std::to_string(v); };
  auto hex = [](uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return std::string(b);
  };
  std::set<std::pair<std::string_view, std::string_view>> covered;
  for (const Row& row : rows) {
    covered.insert({row.command, row.option});
    const Command* c = find_command(row.command);
    ASSERT_NE(c, nullptr) << row.command;
    std::vector<std::string> words;
    for (const Operand& o : c->operands) words.push_back(std::string(o.name).substr(0, 1) + "0");
    auto with = [&](const std::string& value) {
      std::vector<std::string> w = words;
      w.push_back(std::string(row.option));
      w.push_back(value);
      return parse_args(*c, w);
    };
    const std::string at = std::string(row.command) + " " + std::string(row.option) + " ";
    for (const uint64_t v : {row.min, row.max})
      for (const std::string& text : {dec(v), hex(v)}) {
        const auto a = with(text);
        ASSERT_TRUE(a) << at << text << ": " << a.error();
        EXPECT_EQ(a.value().number(row.option), v) << at << text;
      }
    std::vector<std::string> outside = {
        row.max == UINT64_MAX ? "18446744073709551616" : dec(row.max + 1),
        row.max == UINT64_MAX ? "0x10000000000000000" : hex(row.max + 1)};
    if (row.min > 0) outside.insert(outside.end(), {dec(row.min - 1), hex(row.min - 1)});
    for (const std::string& text : outside) {
      const auto a = with(text);
      ASSERT_FALSE(a) << at << text;
      EXPECT_NE(a.error().find(" is out of range: "), std::string::npos) << at << text;
    }
  }
  for (const Command* c : commands())
    for (const Option& o : c->options) {
      if (o.value == Value::number) {
        EXPECT_TRUE(covered.count({c->name, o.name})) << c->name << " " << o.name << " has no row";
      }
    }
}

}  // namespace
}  // namespace bp::cli
