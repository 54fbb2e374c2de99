// Stream routines: blocks inside the routine frame, their compares, and the values filled in.
#include "stream/stream.hpp"

#include <algorithm>
#include <span>

#include "image/asm.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/frame.hpp"
#include "stream/block.hpp"
#include "stream/draw.hpp"
#include "vectors/rng.hpp"

namespace bp::stream {

using isa::Op;
using isa::Reg;

int first_routine() { return inst::kRoutineCount + 1; }

uint32_t max_blocks() {
  return static_cast<uint32_t>(kBlocksPerRoutine * (kLastTestNumber - first_routine() + 1));
}

std::vector<int> stream_numbers(const object::BuildOptions& build) {
  std::vector<int> out;
  // Rounded up, so a last routine may be partly filled: 20 blocks take (20 + 7) / 8 = 3 routines,
  // and 0 blocks take none.
  const uint32_t routines = (build.stream + kBlocksPerRoutine - 1) / kBlocksPerRoutine;
  for (uint32_t i = 0; i < routines; ++i) out.push_back(first_routine() + static_cast<int>(i));
  return out;
}

std::string routine_symbol(int number) {
  std::string s = "n";
  s += std::to_string(number);
  s += "_stream_test";
  return s;
}

std::optional<std::string> stream_problem(const object::BuildOptions& build) {
  if (build.stream_ops) {
    if (!build.stream) return "--stream-ops needs --stream";
    const OpsRead r = read_ops(*build.stream_ops);
    if (!r.ops) return r.error;
  }
  if (build.stream > max_blocks())
    return "--stream " + std::to_string(build.stream) + ": at most " +
           std::to_string(max_blocks()) + " blocks fit, " + std::to_string(kBlocksPerRoutine) +
           " to a routine numbered " + std::to_string(first_routine()) + " to " +
           std::to_string(kLastTestNumber) + " (the result word holds the test number in 8 bits)";
  return std::nullopt;
}

namespace {

// One compare of a chain: the register that holds the value, and the move that puts HI or LO in it.
struct Check {
  Value value;
  Reg reg;
  // The register the bne reads. It differs from `reg` for $ra, whose value has been moved to
  // kLinkCopy by then, and for HI, LO and the checksum, which are compared in $v0.
  Reg against;
  // Op::invalid means the value is already in `against` and no move is written.
  Op move_from = Op::invalid;
};

// `lui $at, hi; ori $at, $at, lo; bne against, $at, inst_error`, a line each, with the next
// compare's lui in the delay slot and a nop behind the last; the expected values stay zero until
// the block has run in place.
void compare_chain(image::Asm& a, Block& b, std::span<const Check> checks) {
  std::vector<image::Line>& lines = a.module().lines;
  // Where the lui of the coming compare stands. It is written one round ahead, in the delay slot
  // of the compare before, so its place is carried over to the next round.
  Half upper;
  bool first = true;
  for (const Check& k : checks) {
    a.line();
    if (k.move_from != Op::invalid) a.word(isa::move_from(k.move_from, k.against));
    if (first) {
      // Taken before the word is appended, so the size is the index the lui is about to get.
      // Places are kept as indices because the vectors grow while the chain is written.
      upper = {lines.size() - 1, lines.back().instrs.size()};
      a.word(isa::lui(kScratch, 0));
      first = false;
    }
    const Half lower{lines.size() - 1, lines.back().instrs.size()};
    a.word(isa::imm(Op::ori, kScratch, kScratch, 0));
    inst::expect(a, k.against, kScratch, 0, inst::Slot::open);
    const std::vector<image::Case>& cases = a.module().cases;
    // The check that expect has just added is the last one of the last case; its indices let
    // fill_in set the expected value there too.
    b.compares.push_back({upper, lower, k.value, static_cast<uint8_t>(k.reg), cases.size() - 1,
                          cases.back().checks.size() - 1});
    upper = {lines.size() - 1, lines.back().instrs.size()};
    a.word(&k == &checks.back() ? isa::kNop : isa::lui(kScratch, 0));
  }
}

void write_blocks(image::Asm& a, int number, const object::BuildOptions& build,
                  std::vector<Block>& blocks) {
  const OpSet ops = ops_of(build);
  // Blocks are counted from 0 over the whole build. `number` must be one that stream_numbers
  // gives, or the unsigned subtraction below wraps. With 20 blocks the third routine starts at 16
  // and takes min(8, 20 - 16) = 4.
  const uint32_t first = static_cast<uint32_t>(number - first_routine()) * kBlocksPerRoutine;
  const uint32_t count = std::min<uint32_t>(kBlocksPerRoutine, build.stream - first);
  Trial trial(build);
  for (uint32_t k = 0; k < count; ++k) {
    // Each block draws from a stream picked by seed, routine number and its place in the routine,
    // so its draws do not hang on how much the blocks before it drew.
    vectors::Rng rng = vectors::stream(build.seed, number, static_cast<int>(k) + 1);
    image::Module part;
    image::Asm pa(part, image::load_timing(build.load_delay));
    const std::string prefix = ".L" + std::to_string(number) + "_b" + std::to_string(k);
    const BlockEnd end = write_block(pa, rng, ops, build.load_delay, prefix);
    // Done while the block is still a module of its own, since the trial links and runs it alone.
    // Words are replaced one for one, so no line or address in the block shifts.
    trial.make_safe(part);

    Block b;
    image::Module& m = a.module();
    b.start_line = m.lines.size();
    a.splice(part);
    // The index of the line written next, whose address is therefore the first word behind the
    // body, where the oracle stops and reads the registers.
    b.body_end_line = m.lines.size();
    a.line("the body's $ra aside and the routine's back, then the compares");
    // The copy has to come first, as the next instruction overwrites the $ra the body left.
    a.word(isa::r3(Op::or_, kLinkCopy, Reg::ra, Reg::zero));
    a.word(isa::r3(Op::or_, Reg::ra, kSavedRa, Reg::zero));
    std::vector<Check> checks;
    for (Reg r : kPool) checks.push_back({Value::reg, r, r == Reg::ra ? kLinkCopy : r});
    // mfhi and mflo overwrite $v0, so these checks must stay behind those of the pool, which
    // compare $v0 itself.
    if (end.hi) checks.push_back({Value::hi, Reg::zero, Reg::v0, Op::mfhi});
    if (end.lo) checks.push_back({Value::lo, Reg::zero, Reg::v0, Op::mflo});
    compare_chain(a, b, checks);
    // The window's checksum: sum = sum * 9 + word, over its words in order.
    b.sum_line = m.lines.size();
    a.line("checksum of the window");
    // The sum reuses $v0 and $v1, so it can only follow the register compares. Words 1, 2, 3 would
    // give 1 * 9 + 2 = 11, then 11 * 9 + 3 = 102.
    a.word(isa::mem(Op::lw, Reg::v0, kBase0, 0));
    for (int w = 1; w < kWindowWords; ++w) {
      a.word(isa::mem(Op::lw, Reg::v1, kBase0, static_cast<int16_t>(4 * w)));
      // Eight times the sum, to which the next addu adds the sum once more. Standing here, it also
      // keeps the loaded $v1 from being read right behind its lw, in the load delay slot.
      a.word(isa::shift(Op::sll, kScratch, Reg::v0, 3));
      a.word(isa::r3(Op::addu, Reg::v0, Reg::v0, kScratch));
      a.word(isa::r3(Op::addu, Reg::v0, Reg::v0, Reg::v1));
    }
    b.sum_end_line = m.lines.size();
    const Check sum[] = {{Value::sum, Reg::zero, Reg::v0}};
    compare_chain(a, b, sum);
    blocks.push_back(std::move(b));
  }
}

}  // namespace

StreamModule stream_module(const object::BuildOptions& build, int number) {
  StreamModule out;
  const uint32_t first = static_cast<uint32_t>(number - first_routine()) * kBlocksPerRoutine;
  // The end of the range, capped for the last routine; as the title counts from 1, it is also the
  // number of the last block.
  const uint32_t last = std::min<uint32_t>(first + kBlocksPerRoutine, build.stream);
  image::Module m;
  m.name = "inst/n" + std::to_string(number) + "_stream";
  m.routine = routine_symbol(number);
  m.number = number;
  m.title = "hazard-stream blocks " + std::to_string(first + 1) + " to " + std::to_string(last) +
            " of " + std::to_string(build.stream);
  // The callback fills out.blocks while the frame is being written. The line indices it records
  // are good only as long as no line is put in ahead of them.
  out.module =
      inst::frame_module(std::move(m), inst::FrameVariant::standard, build,
                         [&](image::Asm& a) { write_blocks(a, number, build, out.blocks); });
  return out;
}

void fill_in(image::Module& m, const image::Placement& p, const std::vector<Block>& blocks,
             const Oracle& oracle) {
  std::vector<BlockSpan> spans;
  for (const Block& b : blocks)
    spans.push_back({p.line_address[b.start_line], p.line_address[b.body_end_line],
                     p.line_address[b.sum_line], p.line_address[b.sum_end_line]});
  // The oracle goes from the end of a body straight to its checksum and stops before the compare
  // of the sum, so the halves that are still zero are never run.
  const std::vector<BlockValues> values = oracle.run(spans);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (const Compare& c : blocks[i].compares) {
      const BlockValues& v = values[i];
      const uint32_t x = c.value == Value::reg  ? v.regs[c.reg]
                         : c.value == Value::hi ? v.hi
                         : c.value == Value::lo ? v.lo
                                                : v.sum;
      // ori extends its immediate with zeros, so the halves are a plain split with no carry to
      // correct: 0x8004FFFF becomes lui 0x8004 and ori 0xFFFF.
      m.lines[c.upper.line].instrs[c.upper.index].word =
          isa::lui(kScratch, static_cast<uint16_t>(x >> 16));
      m.lines[c.lower.line].instrs[c.lower.index].word =
          isa::imm(Op::ori, kScratch, kScratch, static_cast<uint16_t>(x));
      // The case map must name the same value as the two words, so all three are set together.
      m.cases[c.case_index].checks[c.check_index].expected = x;
    }
  }
}

}  // namespace bp::stream
