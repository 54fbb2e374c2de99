// Every routine number, coprocessor 0 register number, Status bit and board register offset is
// written in its one home: a scan of src/ for the shapes such a number takes when it is written
// anywhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
  const char* what;
  std::set<std::string> homes;  // paths under src/
  std::vector<std::regex> shapes;
};

std::regex re(const char* s) { return std::regex(s, std::regex::ECMAScript | std::regex::icase); }

const std::vector<Rule>& rules() {
  static const std::vector<Rule> r = {
      {"routine number",
       // The catalogue, and the highest number the result word can carry beside the build options.
       {"inst/catalogue.cpp", "inst/catalogue.hpp", "object/build_options.hpp"},
       {re(R"(\b\w*(number|routine)\w*\s*(==|!=|<=|>=|<|>)\s*[1-9][0-9]*\b)"),
        re(R"(\bk\w*number\w*\s*=\s*[0-9]+\b)"), re(R"(\bswitch\s*\([^)]*\bnumber\b)"),
        re(R"(\{\s*[0-9]+\s*,\s*(isa::)?Op::)"), re(R"(\broutine\(\s*[0-9]+\s*\))"),
        re(R"(\bstream\(\s*\w+\s*,\s*[0-9]+\s*[,)])")}},
      {"coprocessor 0 register number",
       {"isa/arch.hpp"},
       {re(R"(\bcop0\([^,()]+,[^,()]+,\s*[0-9]+\s*\))"), re(R"(\bcp0_?\.(read|write)\(\s*[0-9]+)"),
        re(R"(\bk(Cp0\w*|BadVAddr|Status|Cause|Epc|Prid)\s*=\s*[0-9]+\b)")}},
      {"Status or Cause field",
       {"isa/arch.hpp"},
       {re(R"(\b1u?\s*<<\s*22\b)"), re(R"(\b0x0*400000u?\b)"), re(R"(\b0xF040FF3Fu?\b)"),
        re(R"(\bk\w*(Bev|Kuc|Kup|Iec|StatusWritable|CauseBd|CauseSoftware)\w*\s*=)")}},
      {"board register offset",
       {"object/board_page.hpp"},
       {re(R"(\b0x0*FF[04]u?\b)"), re(R"(\bpage\s*\+\s*0x[0-9a-f]+)"),
        re(R"(\bk(Indicator|Lamp1|Lamp2|Display|Finish|Switch)Offset\s*=)")}},
  };
  return r;
}

// The code of a file, line by line, without its comments.
std::vector<std::string> code_lines(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::string code;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      for (std::size_t j = i; j < std::min(end, text.size()); ++j)
        if (text[j] == '\n') code += '\n';
      i = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    if (i < text.size()) code += text[i];
  }
  std::vector<std::string> lines;
  std::istringstream lines_in(code);
  for (std::string l; std::getline(lines_in, l);) lines.push_back(l);
  return lines;
}

const Rule* matching(const std::string& line) {
  for (const Rule& r : rules())
    for (const std::regex& s : r.shapes)
      if (std::regex_search(line, s)) return &r;
  return nullptr;
}

// The scan itself is held to lines it must find and lines it must leave alone.
TEST(ConstantHomes, TheShapesFindTheCopiesAndNothingElse) {
  const struct {
    const char* line;
    const char* what;  // nullptr: no rule may match
  } rows[] = {
      {"  if (number == 8) return FrameVariant::lui_clear;", "routine number"},
      {"  switch (ctx.number) {", "routine number"},
      {"    {37, Op::lb},  {38, Op::lbu},", "routine number"},
      {"inline constexpr int kNumber = 61;", "routine number"},
      {"  vectors::Rng r = vectors::stream(seed, 61);", "routine number"},
      {"  const Routine& r = inst::routine(19);", "routine number"},
      {"  a.word(isa::cop0(Op::mfc0, Reg::k0, 14));", "coprocessor 0 register number"},
      {"inline constexpr unsigned kCp0Status = 12;", "coprocessor 0 register number"},
      {"constexpr uint32_t kBev = 1u << 22, kKuc = 1u << 1;", "Status or Cause field"},
      {"  a.li(Reg::t3, 0x00400000);", "Status or Cause field"},
      {"  return {page + 0x000, page + 0x004};", "board register offset"},
      {"    {BoardReg::finish, 0xFF0, \"finish\", true},", "board register offset"},
      {"inline constexpr int16_t kRecordCause = 0, kRecordStatus = 12;", nullptr},
      {"  a.li(Reg::t3, 0xFFFF);", nullptr},
      {"  for (std::size_t k = 1; k <= kept[0]; ++k)", nullptr},
      {"  if (const auto k = number_of(item)) {", nullptr},
      {"  c.status = isa::kStatusBev | (r.below(64) & ~isa::kStatusKuc);", nullptr},
      {"    case isa::cp0::kStatus: return status;", nullptr},
  };
  for (const auto& row : rows) {
    const Rule* r = matching(row.line);
    EXPECT_EQ(r ? std::string(r->what) : "none", row.what ? row.what : "none") << row.line;
  }
}

TEST(ConstantHomes, EachIsWrittenOnlyInItsHome) {
  const fs::path src = fs::path(BOOTPROBE_SOURCE_DIR) / "src";
  std::vector<std::string> copies;
  std::size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    ++files;
    const std::string rel = fs::relative(e.path(), src).generic_string();
    const std::vector<std::string> lines = code_lines(e.path());
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (const Rule* r = matching(lines[i]); r && !r->homes.count(rel))
        copies.push_back(std::string(r->what) + " at src/" + rel + ":" + std::to_string(i + 1) +
                         ": " + lines[i]);
  }
  EXPECT_GT(files, 100u);  // the scan found the sources
  std::string all;
  for (const std::string& c : copies) all += c + "\n";
  EXPECT_TRUE(copies.empty()) << all;
}

}  // namespace
