// The shared argument parser on a small command of its own: where values come from, what ends
// the options, what a repeatable option keeps, and the numbers it takes at the edges of a range.
#include "cli/args.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "cli/commands.hpp"
#include "core/core.hpp"
#include "object/build_options.hpp"

namespace bp::cli {
namespace {

struct TestArgs {
  std::optional<uint8_t> n;
  bool flag;
  std::optional<std::string> file;
  std::vector<std::string> each;
  uint64_t k;
  std::string word;
};
constexpr Operand kOperands[] = {{"A", "the operand"}};
constexpr Option kOptions[] = {
    {.name = "--n",
     .field = field<&TestArgs::n>(),
     .placeholder = "N",
     .value = Value::number,
     .min = 1,
     .max = 10},
    {.name = "--flag", .field = field<&TestArgs::flag>()},
    {.name = "--file",
     .field = field<&TestArgs::file>(),
     .placeholder = "FILE",
     .value = Value::file},
    {.name = "--each",
     .field = field<&TestArgs::each>(),
     .placeholder = "X",
     .value = Value::file,
     .repeatable = true},
    {.name = "--k",
     .field = field<&TestArgs::k>(),
     .placeholder = "K",
     .value = Value::number,
     .meaning = "(default {default})",
     .fallback = hex(0xBEEF)},
    {.name = "--word",
     .field = field<&TestArgs::word>(),
     .placeholder = "W",
     .value = Value::text,
     .meaning = "(default {default})",
     .fallback = word("w")},
};
constexpr Command kTest = {.name = "test", .operands = kOperands, .options = kOptions};

TestArgs parsed(const std::vector<std::string>& words,
                std::vector<std::string>* operands = nullptr) {
  auto r = parse_args(kTest, words);
  EXPECT_TRUE(r) << r.error();
  if (!r) return {};
  if (operands) *operands = r.value().operands;
  return r.value().fields<TestArgs>();
}

TEST(Args, WhereValuesComeFrom) {
  std::vector<std::string> operands;
  const TestArgs a = parsed({"--n=3", "x", "--file", "-", "--flag", "--k", "7"}, &operands);
  EXPECT_EQ(operands, std::vector<std::string>{"x"});
  EXPECT_EQ(a.n, 3u);
  EXPECT_EQ(a.file, "-");  // "-" is a value like any other
  EXPECT_TRUE(a.flag);
  EXPECT_EQ(a.k, 7u);
  // An option not given: false, absent, empty, or its default.
  const TestArgs none = parsed({"x"});
  EXPECT_FALSE(none.flag);
  EXPECT_EQ(none.n, std::nullopt);
  EXPECT_EQ(none.file, std::nullopt);
  EXPECT_TRUE(none.each.empty());
  EXPECT_EQ(none.k, 0xBEEFu);
  EXPECT_EQ(none.word, "w");
  EXPECT_EQ(parsed({"x", "--word", "v"}).word, "v");
  // The next word is the value whatever it looks like; after "=" the rest of the word, '=' too.
  EXPECT_EQ(parsed({"--file", "--flag", "x"}).file, "--flag");
  EXPECT_EQ(parsed({"--file=a=b", "x"}).file, "a=b");
  // "--" ends the options; "-" alone is an operand.
  EXPECT_FALSE(parsed({"--", "--flag"}, &operands).flag);
  EXPECT_EQ(operands, std::vector<std::string>{"--flag"});
  parsed({"-"}, &operands);
  EXPECT_EQ(operands, std::vector<std::string>{"-"});
}

TEST(Args, ARepeatableOptionKeepsEveryValueInOrder) {
  EXPECT_EQ(parsed({"--each", "a", "x", "--each=b", "--each", "a"}).each,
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
  const auto value = parse_args(kTest, {"--file", "--help", "x"});
  ASSERT_TRUE(value);
  EXPECT_FALSE(value.value().help);
}

TEST(Args, NumbersAtTheEdges) {
  EXPECT_EQ(parsed({"--n", "1", "x"}).n, 1u);
  EXPECT_EQ(parsed({"--n", "0xA", "x"}).n, 10u);
  EXPECT_EQ(parsed({"--n", "0X0a", "x"}).n, 10u);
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
    uint64_t (*read)(const Args&);  // the field the option is bound to
  };
  const Row rows[] = {
      {"build", "--seed", 0, UINT64_MAX, [](const Args& a) { return a.fields<BuildArgs>().seed; }},
      {"build", "--board", 0, UINT32_MAX,
       [](const Args& a) -> uint64_t { return a.fields<BuildArgs>().board; }},
      {"build", "--cases", 1, UINT32_MAX,
       [](const Args& a) -> uint64_t { return a.fields<BuildArgs>().cases.value(); }},
      {"build", "--stream", 1, UINT32_MAX,
       [](const Args& a) -> uint64_t { return a.fields<BuildArgs>().stream.value(); }},
      {"run", "--switch", 0, UINT32_MAX,
       [](const Args& a) -> uint64_t { return a.fields<RunArgs>().fast_switch; }},
      {"run", "--limit", 0, UINT64_MAX, [](const Args& a) { return a.fields<RunArgs>().limit; }},
      {"compare", "--max-differences", 0, UINT64_MAX,
       [](const Args& a) { return a.fields<CompareArgs>().max_differences; }},
      {"compare", "--ignore-routine", 0, 255,
       [](const Args& a) -> uint64_t { return a.fields<CompareArgs>().ignore_routines.at(0); }},
      {"coverage", "--jobs", 1, 256,
       [](const Args& a) -> uint64_t { return a.fields<CoverageArgs>().jobs.value(); }},
      {"coverage", "--limit", 1, UINT64_MAX,
       [](const Args& a) { return a.fields<CoverageArgs>().limit.value(); }},
      {"debug", "--port", 0, 65535,
       [](const Args& a) -> uint64_t { return a.fields<DebugArgs>().port; }},
      {"debug", "--limit", 0, UINT64_MAX,
       [](const Args& a) { return a.fields<DebugArgs>().limit; }},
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
        EXPECT_EQ(row.read(a.value()), v) << at << text;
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

// Each command's definition agrees with its fields, and a definition that does not is told: an
// option bound to another command's struct, a kind or a range its member cannot hold, a default
// not shown or not kept.
TEST(Args, DefinitionsAgreeWithTheirFields) {
  for (const Command* c : commands()) {
    const auto problem = definition_problem(*c);
    EXPECT_FALSE(problem) << *problem;
  }
  struct Other {
    bool flag;
    uint8_t small;
  };
  struct Bad {
    Option option;
    std::string_view problem;
  };
  const Bad bad[] = {
      {{.name = "--n"}, "bound to no field"},
      {{.name = "--n", .field = field<&Other::flag>()}, "bound to another command's fields"},
      {{.name = "--n", .field = field<&TestArgs::flag>(), .value = Value::file},
       "a flag's field for an option with a value"},
      {{.name = "--n", .field = field<&TestArgs::word>()},
       "an option without a value needs a bool field"},
      {{.name = "--n", .field = field<&TestArgs::k>(), .value = Value::text},
       "a number's field for a word"},
      {{.name = "--n", .field = field<&TestArgs::file>(), .value = Value::number},
       "a word's field for a number"},
      {{.name = "--n", .field = field<&TestArgs::each>(), .value = Value::file},
       "a list's field for an option given once"},
      {{.name = "--n", .field = field<&TestArgs::file>(), .value = Value::file, .repeatable = true},
       "a repeatable option needs a list field"},
      {{.name = "--n", .field = field<&TestArgs::n>(), .value = Value::number, .max = 256},
       "a range its field cannot hold"},
      {{.name = "--n", .field = field<&TestArgs::k>(), .value = Value::number, .fallback = hex(1)},
       "a default its meaning does not show"},
      {{.name = "--n",
        .field = field<&TestArgs::k>(),
        .value = Value::number,
        .meaning = "(default {default})"},
       "a meaning showing no default"},
      {{.name = "--n",
        .field = field<&TestArgs::n>(),
        .value = Value::number,
        .meaning = "{default}",
        .fallback = decimal(1),
        .max = 10},
       "a default for a field that cannot keep one"},
      {{.name = "--n",
        .field = field<&TestArgs::k>(),
        .value = Value::number,
        .meaning = "{default}",
        .fallback = decimal(11),
        .max = 10},
       "a default outside what the option takes"},
      {{.name = "--n",
        .field = field<&TestArgs::word>(),
        .value = Value::text,
        .meaning = "{default}",
        .fallback = decimal(1)},
       "a default outside what the option takes"},
      {{.name = "--flag", .field = field<&TestArgs::flag>()}, "defined twice"},
  };
  for (const Bad& b : bad) {
    const Option options[] = {{.name = "--flag", .field = field<&TestArgs::flag>()}, b.option};
    const Command c = {.name = "t", .options = options};
    const auto problem = definition_problem(c);
    ASSERT_TRUE(problem) << b.problem;
    EXPECT_EQ(*problem,
              "bootprobe t " + std::string(b.option.name) + ": " + std::string(b.problem));
  }
  // Fields of another struct than the command's are refused, not filled.
  const auto r = parse_args(kTest, {"x"});
  ASSERT_TRUE(r);
  EXPECT_THROW(r.value().fields<Other>(), std::logic_error);
}

// A default reaches both its field and its meaning, written once in the definition.
TEST(Args, DefaultsShowAsTheyAreKept) {
  EXPECT_EQ(meaning(kOptions[4]), "(default 0xBEEF)");
  EXPECT_EQ(meaning(kOptions[5]), "(default w)");
  EXPECT_EQ(shown(grouped(1000000000)), "1,000,000,000");
  EXPECT_EQ(shown(grouped(999)), "999");
  EXPECT_EQ(shown(grouped(1000)), "1,000");
  EXPECT_EQ(shown(hex(0)), "0x0");
  const auto build = parse_args(kBuild, {}).value().fields<BuildArgs>();
  EXPECT_EQ(build.seed, object::kDefaultSeed);
  EXPECT_EQ(build.board, object::kDefaultBoard);
  EXPECT_EQ(build.out, "out");
  const auto run = parse_args(kRun, {"i"}).value().fields<RunArgs>();
  EXPECT_EQ(run.limit, core::kDefaultLimit);
  EXPECT_EQ(run.fast_switch, core::kDefaultSwitch);
  EXPECT_EQ(parse_args(kCompare, {"a", "b"}).value().fields<CompareArgs>().max_differences, 1u);
}

}  // namespace
}  // namespace bp::cli
