// The run report: routines from the display writes, their names from the symbol table, and the
// text and JSON forms.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "run/output.hpp"
#include "run/report.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

using core::BoardAccess;
using core::BoardReg;

object::Symbol sym(std::string name, uint8_t type = 2) {
  object::Symbol s;
  s.name = std::move(name), s.type = type;
  return s;
}
BoardAccess display(uint32_t v) { return {true, 0xFFFFF010, BoardReg::display, v}; }

core::Image named_image() {
  core::Image img;
  img.symbols = {sym("n1_lui_test"),  sym("n12_sw_test"),  sym("n2_addu_test"),
                 sym("n3_x_test", 0), sym("n3_y_test"),    sym("n4_test"),
                 sym("nx_or_test"),   sym("n4_beq_tests"), sym("inst_error")};
  return img;
}

TEST(RunReport, RoutinesFollowTheDisplayWrites) {
  const std::vector<BoardAccess> board = {{true, 0xFFFFF008, BoardReg::lamp2, 2},
                                          display(0),
                                          display(0x01000001),
                                          {false, 0xFFFFFFF4, BoardReg::fast_switch, 1},
                                          display(0x02000001),
                                          display(0x03000002),
                                          display(0x04000003)};
  const core::Outcome out{core::End::limit, 99, std::nullopt, std::nullopt};
  const run::Report r = run::make_report(named_image(), out, board);
  ASSERT_EQ(r.routines.size(), 4u);
  const std::vector<std::tuple<uint32_t, std::string, uint32_t, bool>> expected = {
      {1, "n1_lui_test", 0x01000001, true},
      {2, "n2_addu_test", 0x02000001, false},
      {3, "n3_y_test", 0x03000002, true},  // a function symbol wins over an untyped one
      {4, "", 0x04000003, true},           // no symbol of the right shape
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [test, name, word, pass] = expected[i];
    EXPECT_EQ(r.routines[i].test, test);
    EXPECT_EQ(r.routines[i].name, name);
    EXPECT_EQ(r.routines[i].word, word);
    EXPECT_EQ(r.routines[i].pass, pass);
  }
  EXPECT_EQ(r.passed, 3u);
  EXPECT_EQ(r.instructions, 99u);
  EXPECT_EQ(r.board, board);
  EXPECT_EQ(r.verdict, core::Verdict::none);
}

TEST(RunReport, FirstDisplayWordIsARoutineUnlessItIsTheStartUpClear) {
  const core::Outcome out{core::End::limit, 0, std::nullopt, std::nullopt};
  const run::Report r = run::make_report({}, out, {display(0x01000000), display(0)});
  ASSERT_EQ(r.routines.size(), 2u);
  EXPECT_FALSE(r.routines[0].pass);  // routine 1 failed
  EXPECT_EQ(r.routines[1].word, 0u);
  EXPECT_EQ(r.passed, 0u);
  EXPECT_TRUE(run::make_report({}, out, {}).routines.empty());
}

TEST(RunReport, TextLines) {
  EXPECT_EQ(run::board_line({true, 0xFFFFF008, BoardReg::lamp2, 2}),
            "write lamp2      0xfffff008 0x00000002");
  EXPECT_EQ(run::board_line({false, 0xFFFFFFF4, BoardReg::fast_switch, 0x80000000}),
            "read  switch     0xfffffff4 0x80000000");

  run::Report pass;
  pass.verdict = core::Verdict::pass, pass.passed = 2, pass.instructions = 123456;
  pass.end = core::End::idle;
  pass.routines.resize(2);
  std::ostringstream a;
  run::write_summary(a, pass);
  EXPECT_EQ(a.str(), "verdict: pass  passed 2/2  instructions 123456  end idle\n");

  run::Report exc;
  exc.end = core::End::exception_loop;
  exc.exception =
      core::Exception{core::ExcCode::address_store, 0xBFC00124, 0xBFC00120, true, 0x80020001};
  std::ostringstream b;
  run::write_summary(b, exc);
  EXPECT_EQ(b.str(),
            "exception: address-error-store  epc 0xbfc00120 (delay slot of the branch; faulting pc "
            "0xbfc00124)  bad address 0x80020001\n"
            "verdict: none  passed 0/0  instructions 0  end exception-loop\n");

  run::Report bus;
  bus.end = core::End::bus_error;
  bus.bus_error = core::BusError{0xBFC00010, 0x00001000, core::BusCycle::load};
  std::ostringstream c;
  run::write_summary(c, bus);
  EXPECT_EQ(c.str(),
            "bus error: load at 0x00001000  pc 0xbfc00010\n"
            "verdict: none  passed 0/0  instructions 0  end bus-error\n");
}

Json json_of(const run::Report& r) {
  std::ostringstream o;
  run::write_json(o, r);
  const std::string text = o.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one object on one line";
  auto v = JsonReader::parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(Json{});
}

bool is_hex32(const Json& v) {
  static const std::regex re("0x[0-9a-f]{8}");
  return v.kind == Json::string && std::regex_match(v.s, re);
}

TEST(RunReport, JsonHasExactlyTheReportKeys) {
  const std::vector<BoardAccess> board = {display(0),
                                          display(0x01000001),
                                          {false, 0xFFFFFFF4, BoardReg::fast_switch, 1},
                                          {true, 0xFFFFFFF0, BoardReg::finish, 0xFF}};
  run::Report r = run::make_report(named_image(), {core::End::idle, 42, {}, {}}, board);
  const Json j = json_of(r);
  EXPECT_EQ(j.keys(), (std::vector<std::string>{"verdict", "passed", "routines", "board",
                                                "failures", "instructions", "end"}));
  EXPECT_EQ(j["failures"].kind, Json::array);
  EXPECT_TRUE(j["failures"].items.empty());
  EXPECT_EQ(j["verdict"].s, "none");
  EXPECT_EQ(j["passed"].kind, Json::number);
  EXPECT_EQ(j["passed"].n, 1);
  EXPECT_EQ(j["instructions"].n, 42);
  EXPECT_EQ(j["end"].s, "idle");
  ASSERT_EQ(j["routines"].items.size(), 1u);
  const Json& t = j["routines"].items[0];
  EXPECT_EQ(t.keys(), (std::vector<std::string>{"test", "name", "word", "pass"}));
  EXPECT_EQ(t["test"].n, 1);
  EXPECT_EQ(t["name"].s, "n1_lui_test");
  EXPECT_EQ(t["word"].s, "0x01000001");
  EXPECT_EQ(t["pass"].kind, Json::boolean);
  EXPECT_TRUE(t["pass"].b);
  ASSERT_EQ(j["board"].items.size(), 4u);
  for (const Json& a : j["board"].items) {
    EXPECT_EQ(a.keys(), (std::vector<std::string>{"op", "address", "register", "value"}));
    EXPECT_TRUE(is_hex32(a["address"]));
    EXPECT_TRUE(is_hex32(a["value"]));
  }
  EXPECT_EQ(j["board"].items[2]["op"].s, "read");
  EXPECT_EQ(j["board"].items[2]["register"].s, "switch");
  EXPECT_EQ(j["board"].items[3]["address"].s, "0xfffffff0");
  EXPECT_EQ(j["board"].items[3]["value"].s, "0x000000ff");
}

TEST(RunReport, JsonNamesTheFaultThatEndedTheRun) {
  run::Report exc;
  exc.end = core::End::exception_loop;
  exc.exception = core::Exception{core::ExcCode::overflow, 0xBFC01004, 0xBFC01000, true, 0};
  const Json e = json_of(exc);
  EXPECT_EQ(e.keys().size(), 9u);
  EXPECT_EQ(e["end"].s, "exception-loop");
  EXPECT_EQ(e["cause"].s, "overflow");
  EXPECT_EQ(e["pc"].s, "0xbfc01000");

  run::Report bus;
  bus.end = core::End::bus_error;
  bus.bus_error = core::BusError{0xBFC00010, 0x00001000, core::BusCycle::load};
  const Json b = json_of(bus);
  EXPECT_EQ(b["end"].s, "bus-error");
  EXPECT_EQ(b["cause"].s, "bus-error");
  EXPECT_EQ(b["pc"].s, "0xbfc00010");
}

run::Report with_failures() {
  run::Report r;
  r.failures.push_back(
      {8, "n8_slt_test", "src/inst/n8_slt.S", 21, "slt", "$v0, $t0, $t1", 0, 1, std::nullopt});
  r.failures.push_back(
      {21, "n21_add_test", "src/inst/n21_add.S", 9, "add", "$v0, $t0, $t1", 0, 0x80000000u,
       core::Exception{core::ExcCode::overflow, 0xBFC02000, 0xBFC02000, false, 0}});
  return r;
}

TEST(RunReport, FailuresInJson) {
  const Json j = json_of(with_failures());
  ASSERT_EQ(j["failures"].items.size(), 2u);
  const Json& f = j["failures"].items[0];
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"test", "name", "file", "line", "instruction",
                                                "operands", "result", "expected"}));
  EXPECT_EQ(f["test"].n, 8);
  EXPECT_EQ(f["file"].s, "src/inst/n8_slt.S");
  EXPECT_EQ(f["line"].n, 21);
  EXPECT_EQ(f["operands"].s, "$v0, $t0, $t1");
  EXPECT_EQ(f["expected"].s, "0x00000001");
  const Json& x = j["failures"].items[1];
  EXPECT_EQ(x["cause"].s, "overflow");
  EXPECT_EQ(x["epc"].s, "0xbfc02000");
  EXPECT_EQ(x["bad_address"].s, "0x00000000");
  EXPECT_EQ(x["expected"].s, "0x80000000");
}

TEST(RunReport, FailuresInTextBeforeTheVerdict) {
  std::ostringstream o;
  run::write_summary(o, with_failures());
  const std::string t = o.str();
  const auto slt = t.find("test 8 n8_slt_test src/inst/n8_slt.S:21 slt $v0, $t0, $t1");
  const auto add = t.find("src/inst/n21_add.S:9 add");
  ASSERT_NE(slt, std::string::npos) << t;
  ASSERT_NE(add, std::string::npos) << t;
  EXPECT_NE(t.find("result 0x00000000 expected 0x00000001"), std::string::npos) << t;
  EXPECT_NE(t.find("exception overflow epc 0xbfc02000"), std::string::npos) << t;
  EXPECT_LT(add, t.find("verdict:"));

  std::ostringstream none;
  run::write_summary(none, run::Report{});
  EXPECT_EQ(none.str().find("failure"), std::string::npos);
}

TEST(RunReport, JsonEscapesSymbolNames) {
  core::Image img;
  img.symbols = {sym("n1_a\"b\\c\x01\xff_test")};
  const run::Report r =
      run::make_report(img, {core::End::limit, 0, {}, {}}, {display(0), display(0x01000001)});
  const Json j = json_of(r);
  EXPECT_EQ(j["routines"].items[0]["name"].s, "n1_a\"b\\c\x01\xff_test");
}

}  // namespace
}  // namespace bp::test
