// Hazard-stream images: they pass on the reference core under every combination of options,
// relink from their sources to the same bytes and read in the GNU object dumper as in ours, keep
// no load-use pair with --load-delay, catch a core's faults in their blocks, and hold the hazards
// they are drawn for, as measured from the built words.
#include "stream/stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/core.hpp"
#include "files/image_build.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"
#include "load_use.hpp"
#include "relink.hpp"
#include "run/diagnose.hpp"
#include "run/run_image.hpp"
#include "stream/block.hpp"
#include "stream/draw.hpp"

namespace bp::test {
namespace {

using isa::Op;

// Builds images that carry generated instruction blocks and checks them from several sides. The
// parameterised test writes each option combination to disk, runs it on the core, then relinks and
// disassembles it with external tools. Other tests inject core faults and follow the failure to a
// stream routine, or decode the built words to count hazards. Stream routines are told from
// catalogue routines by a module number above kRoutineCount, so that numbering has to hold
// throughout.
object::BuildOptions streamed(uint64_t seed, uint32_t blocks) {
  object::BuildOptions o;
  o.seed = seed;
  o.stream = blocks;
  return o;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The name becomes part of the test's name and of its temporary directories, so keep it unique and
// to letters and digits.
struct Combination {
  const char* name;
  object::BuildOptions options;
  uint32_t routines;  // the catalogue routines the image holds
};

// Works on its own copy, which lets a table entry start from streamed() and change a few fields
// inside one initialiser.
object::BuildOptions with(object::BuildOptions o, auto&& change) {
  change(o);
  return o;
}

// The last field must agree with the options: it is the number of catalogue passes expected before
// the stream routines are added.
const Combination kCombinations[] = {
    {"Seed2", streamed(2, 40), 36},
    {"LoadDelayR3000Board",
     with(streamed(3, 24), [](auto& o) { o.load_delay = true, o.board = 0xBFFFF000; }), 36},
    {"EveryRoutineTwoCases",
     with(streamed(4, 17), [](auto& o) { o.tests = inst::all_tests().numbers, o.cases = 2; }),
     static_cast<uint32_t>(inst::kRoutineCount)},
    {"BasicOpsOneRoutine",
     with(streamed(5, 9), [](auto& o) { o.tests = std::vector<int>{1}, o.stream_ops = "basic"; }),
     1},
    {"HiLoAndUnalignedDelayed",
     with(streamed(6, 16),
          [](auto& o) {
            o.load_delay = true, o.stream_ops = "mult,divu,div,mfhi,mflo,mthi,mtlo,lwl,lwr,swl,sb";
          }),
     36},
    {"TransfersKseg2",
     with(streamed(7, 16),
          [](auto& o) {
            o.board = 0xC0000000,
            o.stream_ops = "beq,bne,bltzal,bgezal,blez,bgtz,j,jal,jr,jalr,addu";
          }),
     36},
};

// GoogleTest finds this by argument-dependent lookup and prints the build flags for a failing
// parameter instead of its raw bytes.
void PrintTo(const Combination& c, std::ostream* os) { *os << object::build_flags(c.options); }

class StreamImages : public ::testing::TestWithParam<Combination> {};

TEST_P(StreamImages, PassAndRelink) {
  const Combination& c = GetParam();
  object::BuildOptions options = c.options;
  // The image records its options with the instruction list in canonical form, so the list is
  // normalised first. Otherwise the comparison with image.built would fail on order alone.
  if (options.stream_ops)
    options.stream_ops = stream::ops_text(*stream::read_ops(*options.stream_ops).ops);
  const TempDir dir(std::string("stream-") + c.name);
  const files::BuildResult written = files::write_build(options, dir.path);
  ASSERT_FALSE(written.error) << *written.error;
  const std::string elf = slurp(dir.path / "image.elf");
  auto loaded = core::load_elf({reinterpret_cast<const uint8_t*>(elf.data()), elf.size()});
  ASSERT_TRUE(loaded) << loaded.error();
  const core::Image& image = loaded.value();
  EXPECT_EQ(image.built, options);
  // Rounds up: one block beyond a full routine takes another routine.
  const uint32_t streams =
      (options.stream + stream::kBlocksPerRoutine - 1) / stream::kBlocksPerRoutine;
  core::Options run;
  // An image built with load_delay has to pass even with this fault switched on, the same fault
  // that makes the ordinary stream in StreamFaults fail.
  if (options.load_delay) {
    ASSERT_TRUE(run.faults.add("load-delay-slot"));
  }
  const run::Report report = run::run_loaded(image, run);
  EXPECT_EQ(report.verdict, core::Verdict::pass);
  EXPECT_EQ(report.passed, c.routines + streams);
  ASSERT_FALSE(report.routines.empty());
  // Stream routines are numbered after the whole catalogue, even when few catalogue routines are
  // selected. BasicOpsOneRoutine passes 1 + streams routines, yet its last number is still
  // kRoutineCount + streams.
  EXPECT_EQ(report.routines.back().test, inst::kRoutineCount + streams);
  if (options.load_delay) {
    const LoadUses uses = load_uses(image);
    EXPECT_TRUE(uses.pass);
    // The message is evaluated only when the check fails, so begin() is not dereferenced on an
    // empty set.
    EXPECT_EQ(uses.reads.size(), 0u) << "first at " << hex_address(*uses.reads.begin());
    EXPECT_EQ(uses.writes.size(), 0u);
  }

  // Same seed, same bytes; and the sources and image.ld give them back through GNU as and ld.
  const std::string written_bin = slurp(dir.path / "image.bin");
  const std::vector<uint8_t> again = files::build_image(options).bin;
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binaries.
  EXPECT_TRUE(std::string(again.begin(), again.end()) == written_bin);
  // Missing tools fail the test; they do not skip it.
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as") && have_tool("llvm-dwarfdump"));
  const TempDir work(std::string("stream-relink-") + c.name);
  const Relinked re = relink(dir.path, work.path);
  ASSERT_EQ(re.commands.status, 0) << re.commands.out.substr(0, 2000);
  const std::string bin = (work.path / "relinked.bin").string();
  ASSERT_EQ(run_tool("mipsel-linux-gnu-objcopy -O binary " + re.elf.string() + " " + bin).status,
            0);
  EXPECT_TRUE(slurp(bin) == slurp(dir.path / "image.bin"));
  const ToolRun v = run_tool("llvm-dwarfdump --verify " + (dir.path / "image.elf").string());
  EXPECT_NE(v.out.find("No errors."), std::string::npos) << v.out.substr(0, 3000);

  // Every word of the stream routines as the GNU object dumper reads it, in R3000 mode.
  const files::Output out = files::build_image(options);
  // The dump starts at the first stream module and runs on from there, so the stream modules must
  // follow the catalogue ones in the link order.
  const auto first =
      std::find_if(out.linked.modules.begin(), out.linked.modules.end(),
                   [](const image::Module& m) { return m.number > inst::kRoutineCount; });
  ASSERT_NE(first, out.linked.modules.end());
  const uint32_t from = out.linked.placements[first - out.linked.modules.begin()].address;
  // Without -z the dumper would collapse runs of zero words, and those nops would be missing from
  // the map. The no-aliases option makes it print real mnemonics instead of pseudo-instructions.
  const ToolRun dump = run_tool(
      "mipsel-linux-gnu-objdump -D -z -m mips:3000 -M no-aliases -j .text --start-address=" +
      hex_address(from) + " " + (dir.path / "image.elf").string());
  ASSERT_EQ(dump.status, 0);
  // Group 1 is the address and group 3 the instruction text. A trailing symbol in angle brackets
  // is matched apart, so it stays out of the comparison.
  const std::regex row(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t([^<\n]*?)\s*(<[^>]*>)?\s*$)");
  std::map<uint32_t, std::string> seen;
  std::istringstream lines(dump.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      seen[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = m[3];
  }
  const isa::Syntax dumper{false, false, '\t', true};
  int words = 0;
  for (std::size_t i = 0; i < out.linked.modules.size(); ++i) {
    if (out.linked.modules[i].number <= inst::kRoutineCount) continue;
    const image::Placement& p = out.linked.placements[i];
    for (uint32_t pc = p.address; pc < p.address + p.size; pc += 4, ++words) {
      const uint32_t word = out.linked.text[(pc - out.linked.base) / 4];
      ASSERT_TRUE(seen.contains(pc)) << hex_address(pc);
      EXPECT_EQ(seen[pc], isa::disassemble(word, pc, dumper)) << hex_address(pc);
    }
  }
  // Guards against a pass in which the loop compared nothing.
  EXPECT_GT(words, 0);
}

INSTANTIATE_TEST_SUITE_P(Build, StreamImages, ::testing::ValuesIn(kCombinations),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults of a core that the blocks catch, with the routines before them reduced to one that
// none of these faults touches: the failure is a stream routine's, at a compare of its source.
TEST(StreamFaults, BlocksCatchTheFaultsAndNameTheirCompare) {
  object::BuildOptions o = streamed(11, 64);
  o.tests = std::vector<int>{2};  // addu
  const files::Output out = files::build_image(o);
  const core::Image image = core::load_elf(out.elf).value();
  // A stuck fault names an instruction, a bit and its value: stuck:lwl:8:1 holds bit 8 of what lwl
  // writes at 1. Each fault gets fresh options, so faults do not add up.
  for (const char* fault : {"load-delay-slot", "no-delay-slot", "sra-logical", "lb-zero-extend",
                            "sb-wrong-lane", "hi-lo-swapped", "div-unsigned", "jal-link-plus4",
                            "shift-amount-6-bits", "stuck:lwl:8:1", "stuck:mflo:0:0"}) {
    core::Options opts;
    ASSERT_TRUE(opts.faults.add(fault)) << fault;
    const run::Report r = run::run_loaded(image, opts);
    EXPECT_EQ(r.verdict, core::Verdict::fail) << fault;
    const std::vector<run::Failure> failures = run::diagnose(image, out.elf, opts, r);
    ASSERT_FALSE(failures.empty()) << fault;
    const run::Failure& f = failures.front();
    // Only the first failure is examined, and it must belong to a stream routine. A failure in the
    // addu routine would mean the fault was caught before the blocks ran.
    EXPECT_GT(f.test, static_cast<uint32_t>(inst::kRoutineCount)) << fault;
    EXPECT_TRUE(f.file.starts_with("src/inst/n") && f.file.ends_with("_stream.S"))
        << fault << ": " << f.file;
    EXPECT_GT(f.line, 0u) << fault;
  }
}

// The hazards, counted from the words of the stream routines' bodies as built.
struct Hazards {
  // An instruction can count more than once: addu $v0, $t0, $t0 right after a write of $t0 adds
  // one to both {1, 's'} and {1, 't'}.
  std::map<std::pair<int, char>, int> raw;  // (distance, 's' or 't'): consumers
  int double_producer = 0, load_after_store = 0, lwl_lwr = 0, lwr_lwl = 0;
  std::set<std::tuple<Op, uint32_t, bool>> accesses;  // op, address & 3, through kseg1
  std::map<int, int> hilo_reader;                     // distance from a multiply or divide
  // These look at the instruction in a delay slot together with the jump or branch before it.
  int dependent_slot = 0, linking = 0, computed = 0;
};

// Register 0 stands for no result, which the callers test for.
unsigned writes(const isa::Decoded& d) { return written_register(d); }

// Joins the stream bodies into one list with a marker word before each, decodes it, then compares
// each instruction with up to three before it. Bodies are recognised by the comment text on their
// lines, so rewording those comments in the generator would leave nothing to count.
Hazards measure(const files::Output& out) {
  Hazards h;
  for (std::size_t m = 0; m < out.linked.modules.size(); ++m) {
    const image::Module& mod = out.linked.modules[m];
    if (mod.number <= inst::kRoutineCount) continue;
    std::vector<uint32_t> body;
    bool in_body = false;
    for (const image::Line& l : mod.lines) {
      // The flag is set before the instructions are copied, so those on the opening line count as
      // body; the line that starts the $ra check is left out.
      if (l.comment == "stream body") in_body = true, body.push_back(0xFFFFFFFF);
      if (l.comment.starts_with("the body's $ra")) in_body = false;
      if (in_body)
        for (const image::Instr& in : l.instrs) body.push_back(in.word);
    }
    std::vector<isa::Decoded> d;
    for (uint32_t w : body) d.push_back(w == 0xFFFFFFFF ? isa::Decoded{} : isa::decode(w));
    // Index 0 is a marker whenever there is a body, so starting at 1 gives every instruction a
    // predecessor to look at.
    for (std::size_t i = 1; i < d.size(); ++i) {
      const isa::Decoded& x = d[i];
      const isa::Form f = isa::info(x.op).form;
      // In these forms the rs field is not a source operand, and counting it would invent
      // dependencies.
      const bool reads_rs = f != isa::Form::shift && f != isa::Form::lui && f != isa::Form::jump &&
                            f != isa::Form::rd;
      // Loads use rt as their destination, so among the memory instructions only stores count as
      // reading it.
      const bool reads_rt = f == isa::Form::r3 || f == isa::Form::shift || f == isa::Form::shiftv ||
                            f == isa::Form::branch || f == isa::Form::muldiv || isa::is_store(x.op);
      for (int dist = 1; dist <= 3 && dist <= static_cast<int>(i); ++dist) {
        const isa::Decoded& p = d[i - dist];
        // Stops at the marker, so a value written at the end of one body is not paired with a
        // reader in the next.
        if (p.op == Op::invalid && body[i - dist] == 0xFFFFFFFF) break;
        const unsigned w = writes(p);
        // Without this, an operand of $zero would match any instruction that writes nothing.
        if (w == 0) continue;
        if (reads_rs && x.rs == w) ++h.raw[{dist, 's'}];
        if (reads_rt && x.rt == w) ++h.raw[{dist, 't'}];
      }
      const isa::Decoded& p = d[i - 1];
      if (writes(x) != 0 && writes(x) == writes(p)) ++h.double_producer;
      // Dividing by 4 compares word offsets, so a store at 4 and a byte load at 6 count as the
      // same word. The base registers are not compared.
      if (isa::is_load(x.op) && isa::is_store(p.op) && x.imm / 4 == p.imm / 4) ++h.load_after_store;
      if (x.op == Op::lwr && p.op == Op::lwl && x.rt == p.rt) ++h.lwl_lwr;
      if (x.op == Op::lwl && p.op == Op::lwr && x.rt == p.rt) ++h.lwr_lwl;
      // The low two bits of the offset equal those of the address only while the base registers
      // are word-aligned.
      if (isa::is_load(x.op) || isa::is_store(x.op))
        h.accesses.insert({x.op, x.imm & 3u, x.rs == stream::kBase1});
      // The range test relies on the multiplies and divides standing together in Op, from mult to
      // divu.
      if (x.op == Op::mfhi || x.op == Op::mflo)
        for (int dist = 1; dist <= 3 && dist <= static_cast<int>(i); ++dist)
          if (d[i - dist].op >= Op::mult && d[i - dist].op <= Op::divu) ++h.hilo_reader[dist];
      if (isa::is_transfer(p.op)) {
        // j and jal carry no register, so their rs bits belong to the target and must not be read
        // as a source.
        const unsigned src = p.op == Op::j || p.op == Op::jal ? 0 : p.rs;
        if (src != 0 && (x.rs == src || x.rt == src)) ++h.dependent_slot;
        if (p.op == Op::jal || p.op == Op::jalr || p.op == Op::bltzal || p.op == Op::bgezal)
          ++h.linking;
        // Here the jump is at i - 1 and its delay slot at i, so i - 2 is the instruction just
        // before the jump: an addiu that sets the jump's register.
        if ((p.op == Op::jr || p.op == Op::jalr) && i >= 3 && d[i - 2].op == Op::addiu &&
            d[i - 2].rt == p.rs)
          ++h.computed;
      }
    }
  }
  return h;
}

TEST(StreamHazards, TheBuiltBodiesHoldTheHazardsTheyAreDrawnFor) {
  // The seed is fixed, so the counts repeat from run to run. A change to how blocks are drawn can
  // move them towards the limits below.
  const files::Output out = files::build_image(streamed(1, 400));
  Hazards h = measure(out);
  for (int dist = 1; dist <= 3; ++dist)
    for (char via : {'s', 't'})
      EXPECT_GT(h.raw.count({dist, via}) ? h.raw.at({dist, via}) : 0, 20)
          << "distance " << dist << " through r" << via;
  EXPECT_GT(h.double_producer, 20);
  EXPECT_GT(h.load_after_store, 20);
  EXPECT_GT(h.lwl_lwr, 0);
  EXPECT_GT(h.lwr_lwl, 0);
  // Indexing the map gives 0 for a distance that did not occur, so the check fails cleanly instead
  // of throwing.
  for (int dist = 1; dist <= 3; ++dist) EXPECT_GT(h.hilo_reader[dist], 0) << dist;
  EXPECT_GT(h.dependent_slot, 20);
  EXPECT_GT(h.linking, 20);
  EXPECT_GT(h.computed, 5);
  // Every load and store at every alignment its width allows, through kseg0 and kseg1.
  for (Op op : {Op::lb, Op::lbu, Op::lh, Op::lhu, Op::lw, Op::lwl, Op::lwr, Op::sb, Op::sh, Op::sw,
                Op::swl, Op::swr}) {
    // Halfwords are checked at offsets 0 and 2 and words at 0, while bytes and the unaligned left
    // and right forms are checked at all four.
    const uint32_t step = op == Op::lh || op == Op::lhu || op == Op::sh ? 2
                          : op == Op::lw || op == Op::sw                ? 4
                                                                        : 1;
    for (uint32_t a = 0; a < 4; a += step)
      for (bool kseg1 : {false, true})
        EXPECT_TRUE(h.accesses.contains({op, a, kseg1}))
            << isa::info(op).mnemonic << " at +" << a << (kseg1 ? " kseg1" : " kseg0");
  }
}

// A restricted set draws nothing else, in the body or in the harness around it.
TEST(StreamOps, ABasicStreamUsesOnlyTheDefaultImagesInstructions) {
  object::BuildOptions o = streamed(9, 40);
  o.stream_ops = stream::ops_text(stream::basic_ops());
  const files::Output out = files::build_image(o);
  for (const image::Module& m : out.linked.modules) {
    if (m.number <= inst::kRoutineCount) continue;
    // Goes over every line of the module, not just the body. The comparison needs Op to list the
    // basic instructions first, ending at sw.
    for (const image::Line& l : m.lines)
      for (const image::Instr& in : l.instrs)
        EXPECT_LE(isa::decode(in.word).op, Op::sw)
            << m.name << ": " << isa::disassemble(in.word, 0);
  }
}

TEST(StreamOps, ListsReadAndProblemsAreNamed) {
  // Duplicates collapse and the result comes out in a fixed order, whatever order was typed.
  EXPECT_EQ(stream::ops_text(*stream::read_ops("sw,addu,lw,addu").ops), "addu,lw,sw");
  EXPECT_EQ(stream::read_ops("basic").ops->size(), 31u);
  EXPECT_EQ(*stream::read_ops("default").ops, stream::default_ops());
  EXPECT_EQ(stream::read_ops("addu,frob").error, "--stream-ops: unknown instruction 'frob'");
  // syscall is a known instruction that blocks cannot use, so its message differs from the one for
  // an unknown name.
  EXPECT_EQ(stream::read_ops("syscall").error, "--stream-ops: a block does not draw syscall");
  EXPECT_FALSE(stream::read_ops("").ops);

  object::BuildOptions o;
  // Tests both sides of the limit: the largest stream ends exactly on the last test number, and
  // one block more is refused with the limit in the message.
  o.stream = stream::max_blocks();
  EXPECT_FALSE(stream::stream_problem(o));
  EXPECT_EQ(stream::stream_numbers(o).back(), stream::kLastTestNumber);
  ++o.stream;
  ASSERT_TRUE(stream::stream_problem(o));
  EXPECT_NE(stream::stream_problem(o)->find("at most " + std::to_string(stream::max_blocks())),
            std::string::npos);
  // Clears the oversized stream first, so that the only problem left is an instruction list
  // without a stream.
  o = {};
  o.stream_ops = "addu";
  EXPECT_EQ(stream::stream_problem(o), "--stream-ops needs --stream");
}

}  // namespace
}  // namespace bp::test
