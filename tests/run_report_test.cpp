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

// Type 2 is a function in an ELF symbol table and 0 is a symbol without a type. The tests need
// only the name and the type, so the other fields stay at their defaults.
object::Symbol sym(std::string name, uint8_t type = 2) {
  object::Symbol s;
  s.name = std::move(name), s.type = type;
  return s;
}
BoardAccess display(uint32_t v) { return {true, 0xFFFFF010, BoardReg::display, v}; }

// Nine symbols that name four routines: 1, 2, 3 and 12. n12 stands before n2, so a lookup by
// position would give the wrong name. Routine 3 has an untyped and a function symbol, and the last
// four names don't have the shape of a routine's name.
core::Image named_image() {
  core::Image img;
  img.symbols = {sym("n1_lui_test"),  sym("n12_sw_test"),  sym("n2_addu_test"),
                 sym("n3_x_test", 0), sym("n3_y_test"),    sym("n4_test"),
                 sym("nx_or_test"),   sym("n4_beq_tests"), sym("inst_error")};
  return img;
}

TEST(RunReport, RoutinesFollowTheDisplayWrites) {
  // The first display word, 0, is the start-up's clear and yields no routine. In the others the
  // top byte is the routine and the low bits are the passes so far: the count goes 1, 1, 2, 3, so
  // routine 2, which didn't raise it, failed. The lamp write and the switch read are no routines
  // either.
  const std::vector<BoardAccess> board = {{true, 0xFFFFF008, BoardReg::lamp2, 2},
                                          display(0),
                                          display(0x01000001),
                                          {false, 0xFFFFFFF4, BoardReg::fast_switch, 1},
                                          display(0x02000001),
                                          display(0x03000002),
                                          display(0x04000003)};
  // The run was stopped by its limit after 99 instructions, with neither an exception nor a bus
  // error.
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
  // The passes are the rises of the count, which is also the last count shown, 3.
  EXPECT_EQ(r.passed, 3u);
  // Out of the image's routines (n4_test, nx_or_test and n4_beq_tests are not routine names,
  // n3 counts once), not out of the four reported.
  EXPECT_EQ(run::routine_count(named_image()), 4u);
  EXPECT_EQ(r.total, 4u);
  EXPECT_EQ(r.instructions, 99u);
  EXPECT_EQ(r.board, board);
  // Finish was never written, so there is no verdict although routine 2 failed.
  EXPECT_EQ(r.verdict, core::Verdict::none);
}

TEST(RunReport, FirstDisplayWordIsARoutineUnlessItIsTheStartUpClear) {
  const core::Outcome out{core::End::limit, 0, std::nullopt, std::nullopt};
  // Here the first word isn't 0, so it belongs to a routine, and its count of 0 means failure. The
  // 0 that comes second is no longer the start-up's clear and is kept as a routine of its own.
  const run::Report r = run::make_report({}, out, {display(0x01000000), display(0)});
  ASSERT_EQ(r.routines.size(), 2u);
  EXPECT_FALSE(r.routines[0].pass);  // routine 1 failed
  EXPECT_EQ(r.routines[1].word, 0u);
  EXPECT_EQ(r.passed, 0u);
  EXPECT_EQ(r.total, 2u) << "an image without routine symbols counts those reported";
  // With no board accesses at all the report is empty.
  EXPECT_TRUE(run::make_report({}, out, {}).routines.empty());
}

TEST(RunReport, TextLines) {
  // The names are padded so that the addresses line up, and "read" gets a second space to match
  // "write". The fast switch is printed as just "switch".
  EXPECT_EQ(run::board_line({true, 0xFFFFF008, BoardReg::lamp2, 2}),
            "write lamp2      0xfffff008 0x00000002");
  EXPECT_EQ(run::board_line({false, 0xFFFFFFF4, BoardReg::fast_switch, 0x80000000}),
            "read  switch     0xfffffff4 0x80000000");

  run::Report pass;
  pass.verdict = core::Verdict::pass, pass.passed = 2, pass.instructions = 123456;
  pass.end = core::End::idle;
  // The total is set by hand because this report doesn't come from make_report; write_summary
  // prints the fields as it finds them.
  pass.routines.resize(2), pass.total = 2;
  std::ostringstream a;
  run::write_summary(a, pass);
  EXPECT_EQ(a.str(), "verdict: pass  passed 2/2  instructions 123456  end idle\n");

  run::Report exc;
  exc.end = core::End::exception_loop;
  // A trap in a delay slot: the faulting instruction is at 0xBFC00124, but the EPC is the branch
  // before it, 0xBFC00120. The text has to show both, since the EPC alone would point at the wrong
  // instruction.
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
  // The first number is the pc and the second the address that was accessed; the text prints them
  // the other way round.
  bus.bus_error = core::BusError{0xBFC00010, 0x00001000, core::BusCycle::load};
  std::ostringstream c;
  run::write_summary(c, bus);
  EXPECT_EQ(c.str(),
            "bus error: word load at 0x00001000  pc 0xbfc00010\n"
            "verdict: none  passed 0/0  instructions 0  end bus-error\n");
  // For a fetch the pc and the address are the same, so the line ends after the address without
  // repeating it.
  bus.bus_error = core::BusError{0, 0, core::BusCycle::fetch};  // its pc is the address
  std::ostringstream d;
  run::write_summary(d, bus);
  EXPECT_TRUE(d.str().starts_with("bus error: word fetch at 0x00000000\n")) << d.str();

  // A failing case that trapped: its cause and EPC, and a bad address only for an address error.
  run::Failure f;
  // The same failure is written twice into one stream, with only its exception changed in between,
  // so the two lines can differ in nothing but their ends.
  f.test = 21, f.name = "n21_add_test", f.file = "src/inst/n21_add.S", f.line = 12;
  f.instruction = "add $v0,$t0,$t1", f.operands = "$t0=0x7fff0000 $t1=0x7fff0000";
  f.exception = core::Exception{core::ExcCode::overflow, 0xBFC4CC10, 0xBFC4CC10, false, 0};
  std::ostringstream e;
  run::write_failure(e, f);
  // An address error carries a bad address, 2 here, and prints it. The overflow above has a 0 in
  // that field and must not print it.
  f.exception = core::Exception{core::ExcCode::address_load, 0xBFC4CC10, 0xBFC4CC10, false, 2};
  run::write_failure(e, f);
  EXPECT_EQ(e.str(),
            "failure: test 21 n21_add_test src/inst/n21_add.S:12 add $v0,$t0,$t1 $t0=0x7fff0000 "
            "$t1=0x7fff0000  exception overflow epc 0xbfc4cc10\n"
            "failure: test 21 n21_add_test src/inst/n21_add.S:12 add $v0,$t0,$t1 $t0=0x7fff0000 "
            "$t1=0x7fff0000  exception address-error-load epc 0xbfc4cc10 bad address 0x00000002\n");
}

// Lamps showing pass are believed only when the display agrees.
TEST(RunReport, LampsShowingPassMustAgreeWithTheDisplay) {
  // The three writes with which a passing image ends: both lamps at 1, then finish at 0xFF. On
  // their own they give the verdict pass, so in the rows below only the display words can overturn
  // it.
  const BoardAccess lamp1{true, 0xFFFFF004, BoardReg::lamp1, 1},
      lamp2{true, 0xFFFFF008, BoardReg::lamp2, 1}, finish{true, 0xFFFFFFF0, BoardReg::finish, 0xFF};
  // `contradiction` is the exact sentence expected in the report, and it is empty where the lamps
  // are believed.
  struct Row {
    core::Image image;
    std::vector<uint32_t> words;  // display words after the start-up's clear
    core::Verdict verdict;
    std::string contradiction;
  };
  // Row one counts 1 to 4 over routines 1, 2, 3 and 12 and passes. Row two stops at 3 of 4. In row
  // three the last count is 4, which matches the total, but routine 2 didn't raise it, so the
  // final count alone isn't enough. Row four has no routines to compare with, so the lamps decide.
  const Row rows[] = {
      {named_image(), {0x01000001, 0x02000002, 0x03000003, 0x0C000004}, core::Verdict::pass, ""},
      {named_image(),
       {0x01000001, 0x02000002, 0x03000003},
       core::Verdict::fail,
       "the lamps show pass, but the display counted 3 of the image's 4 routines passed"},
      {named_image(),
       {0x01000001, 0x02000001, 0x03000003, 0x0C000004},
       core::Verdict::fail,
       "the lamps show pass, but the display showed routine 2 failing"},
      {{}, {}, core::Verdict::pass, ""},  // an image that names no routine
  };
  for (const Row& row : rows) {
    std::vector<BoardAccess> board = {display(0)};
    for (uint32_t w : row.words) board.push_back(display(w));
    // The lamps and finish come after the display words, in the order in which a real run writes
    // them.
    board.insert(board.end(), {lamp2, lamp1, finish});
    const run::Report r = run::make_report(row.image, {core::End::idle, 9, {}, {}}, board);
    EXPECT_EQ(r.verdict, row.verdict) << row.contradiction;
    EXPECT_EQ(r.contradiction, row.contradiction);
    std::ostringstream o;
    run::write_summary(o, r);
    if (!row.contradiction.empty()) {
      // The reason must stand directly above the verdict line, so that a reader sees why lamps
      // showing pass end in a fail.
      EXPECT_NE(o.str().find(row.contradiction + "\nverdict: fail"), std::string::npos) << o.str();
    }
  }
}

// Writes the report as JSON and reads it back, so each test that uses it also checks that the
// output is valid and takes one line.
Json json_of(const run::Report& r) {
  std::ostringstream o;
  run::write_json(o, r);
  const std::string text = o.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one object on one line";
  auto v = JsonReader::parse(text);
  // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. On a
  // parse failure the caller gets a null Json, so its checks fail instead of reading an empty
  // optional.
  EXPECT_TRUE(v) << text;
  return v.value_or(Json{});
}

// Exactly eight lower-case digits after 0x. regex_match covers the whole string, so anything
// shorter, longer or in capitals is refused.
bool is_hex32(const Json& v) {
  static const std::regex re("0x[0-9a-f]{8}");
  return v.kind == Json::string && std::regex_match(v.s, re);
}

TEST(RunReport, JsonHasExactlyTheReportKeys) {
  const std::vector<BoardAccess> board = {display(0),
                                          display(0x01000001),
                                          {false, 0xFFFFFFF4, BoardReg::fast_switch, 1},
                                          {true, 0xFFFFFFF0, BoardReg::finish, 0xFF}};
  // Finish is written but the lamps never are, so the verdict is none even though the run ended
  // idle and routine 1 passed.
  run::Report r = run::make_report(named_image(), {core::End::idle, 42, {}, {}}, board);
  const Json j = json_of(r);
  // keys() keeps the order in which the keys were written, so this fixes their order as well as
  // their names. A new key in the report has to be added here.
  EXPECT_EQ(j.keys(), (std::vector<std::string>{"verdict", "passed", "total", "routines", "board",
                                                "failures", "instructions", "end"}));
  EXPECT_EQ(j["total"].n, 4);  // routines 1, 2, 3 and 12 of named_image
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
  // All four accesses are listed, the switch read and the start-up's clear included, although only
  // one of them became a routine.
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
  // The trap is in a delay slot, so the two addresses differ. The "pc" key below must give the
  // second, the branch at 0xbfc01000, not the slot at 0xbfc01004.
  exc.exception = core::Exception{core::ExcCode::overflow, 0xBFC01004, 0xBFC01000, true, 0};
  const Json e = json_of(exc);
  // The eight usual keys plus "cause" and "pc".
  EXPECT_EQ(e.keys().size(), 10u);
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
  EXPECT_EQ(b["access"].s, "load");
  // The width is a number of bits, 32 for the word accesses reported here.
  EXPECT_EQ(b["width"].n, 32);
  EXPECT_EQ(b["address"].s, "0x00001000");
}

// Fills in what places a failure in the source. The result, the expected value, the pc and any
// exception or bus error keep their defaults until the caller sets them.
run::Failure failure(uint32_t test, std::string name, std::string file, uint32_t line,
                     std::string instruction, std::string operands) {
  run::Failure f;
  f.test = test, f.name = std::move(name), f.file = std::move(file), f.line = line;
  f.instruction = std::move(instruction), f.operands = std::move(operands);
  return f;
}

run::Report with_failures() {
  run::Report r;
  // The result is left at 0 and 1 is expected: a plain wrong answer. The second failure trapped
  // instead, with the overflow set on it through back(), which is the entry just added.
  r.failures.push_back(failure(8, "n8_slt_test", "src/inst/n8_slt.S", 21, "slt", "$v0, $t0, $t1"));
  r.failures.back().expected = 1;
  r.failures.push_back(
      failure(21, "n21_add_test", "src/inst/n21_add.S", 9, "add", "$v0, $t0, $t1"));
  r.failures.back().expected = 0x80000000u;
  r.failures.back().exception =
      core::Exception{core::ExcCode::overflow, 0xBFC02000, 0xBFC02000, false, 0};
  return r;
}

// A return to address 0, the core running off the end of boot memory, and a load from nowhere.
run::Report with_bus_errors() {
  run::Report r;
  r.end = core::End::bus_error;
  // The bus error itself says only that the fetch was at 0. The failure's own pc, 0xBFC01230,
  // tells which jr went there, so both have to be kept.
  r.failures.push_back(
      failure(3, "n3_addiu_test", "src/inst/n3_addiu.S", 40, "jr $ra", "$ra=0x00000000"));
  r.failures.back().bus_error = core::BusError{0, 0, core::BusCycle::fetch};
  r.failures.back().pc = 0xBFC01230;
  // No symbol and no source line are known here, so the test is 0, the name is empty and the file
  // field holds the address instead. 0xBFC0FFFC + 4 is 0xBFC10000, the word whose fetch failed.
  r.failures.push_back(failure(0, "", "0xbfc0fffc", 0, "nop", ""));
  r.failures.back().bus_error = core::BusError{0xBFC10000, 0xBFC10000, core::BusCycle::fetch};
  r.failures.back().pc = 0xBFC0FFFC;
  // A test number of 0 with a name: code that belongs to no routine but has a symbol and a source
  // line.
  r.failures.push_back(failure(0, "wait_1s", "src/start.S", 203, "lw $t2,0($t1)",
                               "$t1=0xffffffd4 address 0xffffffd4"));
  r.failures.back().bus_error = core::BusError{0xBFC00660, 0xFFFFFFD4, core::BusCycle::load};
  r.failures.back().pc = 0xBFC00660;
  return r;
}

TEST(RunReport, BusErrorsArePlacedLikeFailures) {
  std::ostringstream o;
  run::write_summary(o, with_bus_errors());
  EXPECT_EQ(
      o.str(),
      "failure: test 3 n3_addiu_test src/inst/n3_addiu.S:40 jr $ra $ra=0x00000000  bus error: "
      "word fetch at 0x00000000, the target of the jr at 0xbfc01230\n"
      "failure: 0xbfc0fffc nop  bus error: word fetch at 0xbfc10000, the word after the nop "
      "at 0xbfc0fffc\n"
      "failure: wait_1s src/start.S:203 lw $t2,0($t1) $t1=0xffffffd4 address 0xffffffd4  bus "
      "error: word load at 0xffffffd4\n"
      "verdict: none  passed 0/0  instructions 0  end bus-error\n");
  const Json j = json_of(with_bus_errors());
  // Asserted, because the lines below index the items directly.
  ASSERT_EQ(j["failures"].items.size(), 3u);
  const Json& jr = j["failures"].items[0];
  // The eight keys of a plain failure come first and the five of the bus error after them, so a
  // reader of the JSON can tell the two apart by the presence of "cause".
  EXPECT_EQ(jr.keys(), (std::vector<std::string>{"test", "name", "file", "line", "instruction",
                                                 "operands", "result", "expected", "cause", "pc",
                                                 "access", "width", "address"}));
  EXPECT_EQ(jr["cause"].s, "bus-error");
  EXPECT_EQ(jr["pc"].s, "0xbfc01230");  // the jump, not the address it fetched from
  EXPECT_EQ(jr["access"].s, "fetch");
  EXPECT_EQ(jr["width"].n, 32);
  EXPECT_EQ(jr["address"].s, "0x00000000");
  EXPECT_EQ(jr["instruction"].s, "jr $ra");
  EXPECT_EQ(j["failures"].items[2]["access"].s, "load");
  EXPECT_EQ(j["failures"].items[2]["address"].s, "0xffffffd4");
}

TEST(RunReport, FailuresInJson) {
  const Json j = json_of(with_failures());
  ASSERT_EQ(j["failures"].items.size(), 2u);
  const Json& f = j["failures"].items[0];
  // A wrong result without a trap has just these eight keys, with no cause and no address.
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
  // JSON gives the bad address for every exception in this test's data, an overflow with 0
  // included, whereas the text form prints it only for address errors.
  EXPECT_EQ(x["bad_address"].s, "0x00000000");
  EXPECT_EQ(x["expected"].s, "0x80000000");
}

TEST(RunReport, FailuresInTextBeforeTheVerdict) {
  std::ostringstream o;
  run::write_summary(o, with_failures());
  const std::string t = o.str();
  // Each failure is looked up by its source position. The two needles are different, so one line
  // can't stand in for both.
  const auto slt = t.find("test 8 n8_slt_test src/inst/n8_slt.S:21 slt $v0, $t0, $t1");
  const auto add = t.find("src/inst/n21_add.S:9 add");
  ASSERT_NE(slt, std::string::npos) << t;
  ASSERT_NE(add, std::string::npos) << t;
  // The result is the failure's default 0, since with_failures sets only the expected value.
  EXPECT_NE(t.find("result 0x00000000 expected 0x00000001"), std::string::npos) << t;
  EXPECT_NE(t.find("exception overflow epc 0xbfc02000"), std::string::npos) << t;
  // Failures come before the verdict, which stays the last line of the summary.
  EXPECT_LT(add, t.find("verdict:"));

  std::ostringstream none;
  // An empty report must not print a heading or a count of failures.
  run::write_summary(none, run::Report{});
  EXPECT_EQ(none.str().find("failure"), std::string::npos);
}

TEST(RunReport, JsonEscapesSymbolNames) {
  core::Image img;
  // The name holds a quote, a backslash, a control character and the byte 0xff. The underscore
  // after \xff ends the escape; a letter from a to f there would be read as part of it.
  img.symbols = {sym("n1_a\"b\\c\x01\xff_test")};
  // A routine has to appear on the display, or its name would not be written at all.
  const run::Report r =
      run::make_report(img, {core::End::limit, 0, {}, {}}, {display(0), display(0x01000001)});
  const Json j = json_of(r);
  // The name must survive the round trip byte for byte. JsonReader refuses raw control characters,
  // so an unescaped 0x01 would already fail in json_of.
  EXPECT_EQ(j["routines"].items[0]["name"].s, "n1_a\"b\\c\x01\xff_test");
}

}  // namespace
}  // namespace bp::test
