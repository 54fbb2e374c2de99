// The streams' oracle: blocks run on the reference core while the image is built.
#include "stream/oracle.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/core.hpp"
#include "core/program.hpp"
#include "core/step_loop.hpp"
#include "object/bytes.hpp"

namespace bp::stream {

namespace {

using isa::Op;

// Where a block is tried out: boot memory behind the exception loop, clear of the fixed stops.
constexpr uint32_t kTrialBase = 0xBFC00400;
constexpr uint32_t kTextBase = 0xBFC00000;

// Every instruction alone, and each divide's operands looked at before it runs.
struct Watch {
  static constexpr bool kObserve = true;
  std::optional<uint32_t> bad_divide;
  void on_execute(const core::Core& c, uint32_t pc, const core::Slot& s) {
    const auto op = static_cast<Op>(s.code);
    if (op != Op::div && op != Op::divu) return;
    const uint32_t n = c.reg(s.s), d = c.reg(s.t);
    if (d == 0 || (op == Op::div && n == 0x80000000u && d == 0xFFFFFFFFu)) bad_divide = pc;
  }
};

std::shared_ptr<const core::Program> program_of(uint32_t base, const std::vector<uint32_t>& text,
                                                const object::BuildOptions& build) {
  object::LoadSegment seg;
  seg.vaddr = seg.paddr = base;
  object::put32s(seg.bytes, text);
  seg.memsz = static_cast<uint32_t>(seg.bytes.size());
  seg.flags = 5;  // read, execute
  object::BuildOptions built;
  built.board = build.board;
  auto img = core::place_image(base, {std::move(seg)}, built);
  if (!img) throw std::logic_error("stream block image: " + img.error());
  return core::prepare(img.value());
}

// Steps from `from` until the core reaches `to`; the pc where it went anywhere else.
std::optional<uint32_t> run_to(core::Core& c, Watch& w, uint32_t from, uint32_t to) {
  c.set_pc(from);
  while (c.pc() != to) {
    const uint32_t pc = c.pc();
    if (pc < from || pc > to) return pc;
    if (c.step(w)) return pc;
    if (c.exception() || w.bad_divide) return w.bad_divide ? *w.bad_divide : c.exception()->pc;
  }
  return std::nullopt;
}

// The instruction at `address` of module `m` placed by `p`.
image::Instr& instr_at(image::Module& m, const image::Placement& p, uint32_t address) {
  for (std::size_t i = 0; i < m.lines.size(); ++i) {
    const uint32_t first = p.line_address[i];
    const std::size_t n = m.lines[i].instrs.size();
    if (address >= first && address < first + 4 * n)
      return m.lines[i].instrs[(address - first) / 4];
  }
  throw std::logic_error("stream block: no instruction at " + hex_address(address));
}

// The twin of an instruction that cannot trap on its values or divide by zero.
uint32_t safe_twin(uint32_t word) {
  const isa::Decoded d = isa::decode(word);
  Op twin;
  switch (d.op) {
    case Op::add: twin = Op::addu; break;
    case Op::addi: twin = Op::addiu; break;
    case Op::sub: twin = Op::subu; break;
    case Op::div: twin = Op::mult; break;
    case Op::divu: twin = Op::multu; break;
    default:
      throw std::logic_error("stream block: " + isa::disassemble(word, 0) + " stops its run");
  }
  return isa::encode(twin, d.rd, d.rs, d.rt, d.sa, d.imm, d.target);
}

}  // namespace

Trial::Trial(const object::BuildOptions& build) : build_(build) {}
Trial::~Trial() = default;

void Trial::make_safe(image::Module& block) {
  for (std::size_t tries = 0;; ++tries) {
    const image::Linked trial = image::link({block}, kTrialBase);
    auto program = program_of(kTrialBase, trial.text, build_);
    if (core_)
      core_->load(std::move(program));
    else
      core_ = std::make_unique<core::Core>(std::move(program));
    Watch w;
    const auto stopped = run_to(*core_, w, kTrialBase, trial.end());
    if (!stopped) return;
    if (tries > block.word_count())
      throw std::logic_error("stream block: cannot be made safe at " + hex_address(*stopped));
    image::Instr& in = instr_at(block, trial.placements[0], *stopped);
    in.word = safe_twin(in.word);
  }
}

Oracle::Oracle(const image::Linked& linked, const object::BuildOptions& build)
    : program_(program_of(kTextBase, linked.text, build)) {}

Oracle::~Oracle() = default;

std::vector<BlockValues> Oracle::run(std::span<const BlockSpan> blocks) const {
  core::Core c(program_);
  std::vector<BlockValues> out(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const BlockSpan& b = blocks[i];
    Watch w;
    if (auto at = run_to(c, w, b.start, b.body_end))
      throw std::logic_error("stream block at " + hex_address(b.start) + " left its body at " +
                             hex_address(*at));
    for (unsigned r = 0; r < 32; ++r) out[i].regs[r] = c.reg(r);
    out[i].hi = c.hi(), out[i].lo = c.lo();
    if (auto at = run_to(c, w, b.sum_start, b.sum_end))
      throw std::logic_error("stream block checksum at " + hex_address(b.sum_start) +
                             " stopped at " + hex_address(*at));
    out[i].sum = c.reg(isa::v0);
  }
  return out;
}

}  // namespace bp::stream
