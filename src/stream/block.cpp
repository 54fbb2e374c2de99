// The block writer: operand classes for the set-up, and for the body a draw of instructions whose
// sources are mostly the registers written one to three instructions before. It also keeps, per
// register, whether its value depends on where the block is placed (a link or a label address):
// such a value never feeds an instruction that could trap or divide by zero, nor a branch
// condition, so that the build's trial run of a block away from its place sees every outcome it
// will have in place.
#include "stream/block.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace bp::stream {

using isa::Op;
using isa::Reg;

namespace {

constexpr int kPoolSize = static_cast<int>(std::size(kPool));

bool in(const OpSet& ops, Op op) { return std::find(ops.begin(), ops.end(), op) != ops.end(); }

// An instruction the body must place at a given distance: a load right after a store, the other
// half of an unaligned pair, a HI or LO reader behind a multiply or divide.
struct Forced {
  Op op = Op::invalid;
  int word = -1;  // the window word of a load, or -1 for any
  int byte = -1;  // its byte address in the window, or -1 for one drawn to the width
  Reg rt = Reg::zero;
};

// The state of HI, LO and the registers that every path into a point agrees on.
struct Paths {
  std::array<bool, 32> placed{};  // the value depends on the block's address
  std::array<bool, kWindowWords> word_placed{};
  bool hi_placed = false, lo_placed = false;
  bool hi_ok = true, lo_ok = true;        // defined: a reader may read it
  bool hi_moved = true, lo_moved = true;  // last written by mthi or mtlo
  int since_move_from = 3;                // instructions since mfhi or mflo

  // The state where a taken transfer and the instructions it skipped meet again.
  void merge(const Paths& taken) {
    for (int r = 0; r < 32; ++r) placed[r] = placed[r] || taken.placed[r];
    for (int w = 0; w < kWindowWords; ++w) word_placed[w] = word_placed[w] || taken.word_placed[w];
    hi_placed = hi_placed || taken.hi_placed, lo_placed = lo_placed || taken.lo_placed;
    hi_ok = hi_ok && taken.hi_ok, lo_ok = lo_ok && taken.lo_ok;
    hi_moved = hi_moved && taken.hi_moved, lo_moved = lo_moved && taken.lo_moved;
    since_move_from = std::min(since_move_from, taken.since_move_from);
  }
};

// A value of one of the classes the operands of a routine's cases take.
uint32_t drawn_value(vectors::Rng& rng) {
  static constexpr uint32_t kEdges[] = {0,          1,          0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                        0x0000FFFF, 0x00008000, 0xFFFF8000, 0x00007FFF, 2};
  switch (rng.below(4)) {
    case 0: return kEdges[rng.below(std::size(kEdges))];
    case 1: return rng.below(64) - 32;  // a small number of either sign
    default: return vectors::random_word(rng);
  }
}

uint16_t drawn_imm(vectors::Rng& rng) {
  static constexpr uint16_t kEdges[] = {0, 1, 0xFFFF, 0x8000, 0x7FFF, 0x00FF};
  switch (rng.below(4)) {
    case 0: return kEdges[rng.below(std::size(kEdges))];
    case 1: return static_cast<uint16_t>(rng.below(32) - 16);
    default: return vectors::random_imm(rng);
  }
}

// The bytes a load or store of `op` moves; the unaligned ones take any address.
int width(Op op) {
  switch (op) {
    case Op::lb:
    case Op::lbu:
    case Op::sb:
    case Op::lwl:
    case Op::lwr:
    case Op::swl:
    case Op::swr: return 1;
    case Op::lh:
    case Op::lhu:
    case Op::sh: return 2;
    default: return 4;
  }
}

bool writes_hilo(Op op) {
  return (op >= Op::mult && op <= Op::divu) || op == Op::mthi || op == Op::mtlo;
}
bool is_link(Op op) {
  return op == Op::jal || op == Op::jalr || op == Op::bltzal || op == Op::bgezal;
}

class Writer {
 public:
  Writer(image::Asm& a, vectors::Rng& rng, const OpSet& ops, bool load_delay, std::string prefix)
      : a_(a), rng_(rng), ops_(ops), load_delay_(load_delay), prefix_(std::move(prefix)) {
    for (Op op : ops_)
      if (isa::is_load(op)) loads_.push_back(op);
  }

  void setup(bool hilo) {
    a_.line("stream block: every register it uses from a drawn value, then its window");
    a_.word(isa::r3(Op::or_, kSavedRa, Reg::ra, Reg::zero));
    a_.li(kBase0, kWindow0);
    a_.li(kBase1, kWindow1);
    std::array<uint32_t, kPoolSize> v{};
    for (int i = 0; i < kPoolSize; ++i) {
      // Now and then a register equal to one set before it, so that beq and bne are taken.
      if (i > 0 && rng_.below(6) == 0) {
        const int other = static_cast<int>(rng_.below(static_cast<uint32_t>(i)));
        a_.word(isa::r3(Op::or_, kPool[i], kPool[other], Reg::zero));
        v[i] = v[other];
        continue;
      }
      v[i] = drawn_value(rng_);
      a_.li(kPool[i], v[i]);
    }
    for (int w = 0; w < kWindowWords; ++w)
      a_.word(isa::mem(Op::sw, kPool[rng_.below(kPoolSize)], kBase0, static_cast<int16_t>(4 * w)));
    if (hilo) {
      a_.word(isa::move_to(Op::mthi, kPool[rng_.below(kPoolSize)]));
      a_.word(isa::move_to(Op::mtlo, kPool[rng_.below(kPoolSize)]));
    }
    at_.hi_ok = at_.lo_ok = hilo;
  }

  BlockEnd body() {
    a_.line("stream body");
    for (step_ = 0; step_ < kBodyLength; ++step_) {
      if (pending_ == 0) place_target();
      const std::optional<Forced> f = take_forced();
      if (slot_) {
        delay_slot(f);
      } else {
        const Op op = f ? f->op : draw();
        emit(op, f);
      }
      if (pending_ > 0 && !slot_ && !just_transferred_) --pending_;
      just_transferred_ = false;
    }
    if (pending_ >= 0) place_target();
    return {at_.hi_ok, at_.lo_ok};
  }

 private:
  bool allowed(Op op, bool in_slot) const {
    // A transfer that links could write the register a load before it has not written yet.
    if (isa::is_transfer(op))
      return !in_slot && pending_ < 0 && step_ + 4 < kBodyLength &&
             !(load_delay_ && loaded_ != Reg::zero);
    if (in_slot && load_delay_ && isa::is_load(op)) return false;
    if (op == Op::mfhi) return at_.hi_ok;
    if (op == Op::mflo) return at_.lo_ok;
    if (writes_hilo(op)) return at_.since_move_from >= 2;
    return true;
  }

  Op draw(bool in_slot = false) {
    for (int tries = 0; tries < 16; ++tries) {
      const Op op = ops_[rng_.below(static_cast<uint32_t>(ops_.size()))];
      if (allowed(op, in_slot)) return op;
    }
    return Op::invalid;  // nothing fits here: a nop
  }

  std::optional<Forced> take_forced() {
    std::optional<Forced> f = ahead_[0];
    std::rotate(ahead_.begin(), ahead_.begin() + 1, ahead_.end());
    ahead_.back().reset();
    if (f && (!in(ops_, f->op) || !allowed(f->op, slot_))) return std::nullopt;
    return f;
  }

  void force(int distance, const Forced& f) {
    if (!ahead_[distance - 1]) ahead_[distance - 1] = f;
  }

  Reg any() const { return kPool[rng_.below(kPoolSize)]; }

  // A source: the register written 1, 2 or 3 instructions before, or any; `fixed` asks for one
  // whose value does not depend on the block's address.
  Reg source(bool fixed = false) {
    const uint32_t k = rng_.below(8);
    Reg r = k < 3 ? recent_[0] : k == 3 ? recent_[1] : k == 4 ? recent_[2] : Reg::zero;
    if (r == Reg::zero || rng_.below(16) == 0) r = any();
    if ((avoid_ != Reg::zero && r == avoid_) || (fixed && at_.placed[r])) {
      const int start = static_cast<int>(rng_.below(kPoolSize));
      r = Reg::zero;
      for (int i = 0; i < kPoolSize; ++i) {
        const Reg c = kPool[(start + i) % kPoolSize];
        if (c != avoid_ && !(fixed && at_.placed[c])) {
          r = c;
          break;
        }
      }
    }
    return r;
  }

  // A destination: often the register the instruction before wrote, now and then $zero.
  Reg dest() {
    const uint32_t k = rng_.below(16);
    Reg r = k < 4 && recent_[0] != Reg::zero ? recent_[0] : k == 4 ? Reg::zero : any();
    while ((avoid_ != Reg::zero && r == avoid_) || (load_delay_ && r == after_load_)) r = any();
    return r;
  }

  void wrote(Reg r, bool placed) {
    if (r != Reg::zero) at_.placed[r] = placed;
    push_recent(r);
  }
  void push_recent(Reg r) { recent_ = {r, recent_[0], recent_[1]}; }

  std::string new_label() { return prefix_ + "_" + std::to_string(labels_++); }

  void place_target() {
    a_.line().label(target_);
    at_.merge(taken_);
    pending_ = -1;
  }

  void delay_slot(const std::optional<Forced>& f) {
    Op op = f ? f->op : draw(true);
    // The slot depends on the transfer: it reads the register the transfer read, mostly.
    if (transfer_source_ != Reg::zero && transfer_source_ != avoid_ && rng_.below(3) != 0)
      recent_[0] = transfer_source_;
    emit(op, f);
    slot_ = false;
    avoid_ = Reg::zero;
    taken_ = at_;
    pending_ = skip_;
    just_transferred_ = true;
  }

  void emit(Op op, const std::optional<Forced>& f) {
    ++at_.since_move_from;
    after_load_ = loaded_;
    loaded_ = Reg::zero;
    if (op == Op::invalid) {
      a_.nop();
      push_recent(Reg::zero);
      return;
    }
    const isa::OpInfo& o = isa::info(op);
    const bool traps_on_values =
        op == Op::add || op == Op::addi || op == Op::sub || op == Op::div || op == Op::divu;
    if (isa::is_transfer(op)) return transfer(op);
    if (isa::is_load(op) || isa::is_store(op)) return memory(op, f);
    switch (o.form) {
      case isa::Form::r3: {
        const Reg rs = source(traps_on_values), rt = source(traps_on_values), rd = dest();
        a_.word(isa::r3(op, rd, rs, rt));
        return wrote(rd, at_.placed[rs] || at_.placed[rt]);
      }
      case isa::Form::shift: {
        const Reg rt = source(), rd = dest();
        const uint32_t k = rng_.below(8);
        const unsigned sa = k == 0 ? 0 : k == 1 ? 31 : k == 2 ? 1 : rng_.below(32);
        a_.word(isa::shift(op, rd, rt, sa));
        return wrote(rd, at_.placed[rt]);
      }
      case isa::Form::shiftv: {
        const Reg rt = source(), rs = source(), rd = dest();
        a_.word(isa::shiftv(op, rd, rt, rs));
        return wrote(rd, at_.placed[rs] || at_.placed[rt]);
      }
      case isa::Form::arith:
      case isa::Form::logic: {
        const Reg rs = source(traps_on_values), rt = dest();
        a_.word(isa::imm(op, rt, rs, drawn_imm(rng_)));
        return wrote(rt, at_.placed[rs]);
      }
      case isa::Form::lui: {
        const Reg rt = dest();
        a_.word(isa::lui(rt, drawn_imm(rng_)));
        return wrote(rt, false);
      }
      case isa::Form::muldiv: {
        const Reg rs = source(traps_on_values), rt = source(traps_on_values);
        a_.word(isa::muldiv(op, rs, rt));
        at_.hi_placed = at_.lo_placed = at_.placed[rs] || at_.placed[rt];
        at_.hi_ok = at_.lo_ok = true;
        at_.hi_moved = at_.lo_moved = false;
        push_recent(Reg::zero);
        // Its result read back soon, while it may still be running.
        if (rng_.below(3) != 0) {
          const Op reader = rng_.below(2) ? Op::mfhi : Op::mflo;
          force(1 + static_cast<int>(rng_.below(3)), Forced{reader});
        }
        return;
      }
      case isa::Form::rd: {
        const Reg rd = dest();
        a_.word(isa::move_from(op, rd));
        at_.since_move_from = 0;
        return wrote(rd, op == Op::mfhi ? at_.hi_placed : at_.lo_placed);
      }
      case isa::Form::rs: {  // mthi, mtlo
        const Reg rs = source();
        a_.word(isa::move_to(op, rs));
        // After a multiply or divide, a move to one of the pair leaves the other undefined.
        if (op == Op::mthi) {
          at_.hi_placed = at_.placed[rs], at_.hi_ok = at_.hi_moved = true;
          if (!at_.lo_moved) at_.lo_ok = false;
        } else {
          at_.lo_placed = at_.placed[rs], at_.lo_ok = at_.lo_moved = true;
          if (!at_.hi_moved) at_.hi_ok = false;
        }
        push_recent(Reg::zero);
        return;
      }
      default:
        a_.nop();
        push_recent(Reg::zero);
        return;
    }
  }

  void memory(Op op, const std::optional<Forced>& f) {
    const Reg base = rng_.below(2) ? kBase0 : kBase1;
    const int w = width(op);
    int byte = f && f->byte >= 0 ? f->byte : -1;
    const bool merges = op == Op::lwl || op == Op::lwr;
    // The unaligned-load idiom: lwr from A and lwl from A + 3 into one register, in either order.
    const bool pair = merges && !f && rng_.below(2) == 0 && !load_delay_;
    const int low = static_cast<int>(rng_.below(4 * kWindowWords - 3));
    if (pair) byte = op == Op::lwl ? low + 3 : low;
    if (byte < 0) {
      const int word = f && f->word >= 0 ? f->word : static_cast<int>(rng_.below(kWindowWords));
      byte = 4 * word + static_cast<int>(rng_.below(4 / w)) * w;
    }
    const int word = byte / 4;
    if (isa::is_load(op)) {
      const Reg rt = f && f->rt != Reg::zero ? f->rt : dest();
      a_.word(isa::mem(op, rt, base, static_cast<int16_t>(byte)));
      wrote(rt, at_.word_placed[word] || (merges && at_.placed[rt]));
      loaded_ = rt;
      if (pair && rt != Reg::zero) {
        const Op other = op == Op::lwl ? Op::lwr : Op::lwl;
        force(1, Forced{other, -1, other == Op::lwl ? low + 3 : low, rt});
      }
      return;
    }
    const Reg rt = source();
    a_.word(isa::mem(op, rt, base, static_cast<int16_t>(byte)));
    at_.word_placed[word] = (w < 4 && at_.word_placed[word]) || at_.placed[rt];
    push_recent(Reg::zero);
    // A load of the word just stored, of any width, through either segment.
    if (!loads_.empty() && rng_.below(2) == 0)
      force(1, Forced{loads_[rng_.below(static_cast<uint32_t>(loads_.size()))], word});
  }

  void transfer(Op op) {
    target_ = new_label();
    skip_ = 1 + static_cast<int>(rng_.below(3));
    transfer_source_ = Reg::zero;
    Reg link = is_link(op) ? Reg::ra : Reg::zero;
    switch (op) {
      case Op::j: a_.j(target_); break;
      case Op::jal: a_.jal(target_); break;
      case Op::jr:
      case Op::jalr: {
        // A computed target: its address loaded right before the jump reads it.
        const Reg via = any();
        a_.la(via, target_);
        wrote(via, true);
        if (op == Op::jr) {
          a_.jr(via);
        } else {
          link = rng_.below(2) ? Reg::ra : any();
          while (link == via) link = any();
          a_.word(isa::jalr(link, via));
        }
        transfer_source_ = via;
        break;
      }
      case Op::beq:
      case Op::bne: {
        const Reg rs = source(true);
        const uint32_t k = rng_.below(3);
        const Reg rt = k == 0 ? rs : k == 1 ? Reg::zero : source(true);
        a_.branch(op, rs, rt, target_);
        transfer_source_ = rs;
        break;
      }
      default: {  // the branches on a sign, linking or not; a linking one never tests $ra
        avoid_ = link;
        const Reg rs = source(true);
        a_.branch(op, rs, Reg::zero, target_);
        transfer_source_ = rs;
        break;
      }
    }
    if (link != Reg::zero)
      wrote(link, true);
    else
      push_recent(Reg::zero);
    avoid_ = link;
    slot_ = true;
  }

  image::Asm& a_;
  vectors::Rng& rng_;
  const OpSet& ops_;
  const bool load_delay_;
  const std::string prefix_;
  OpSet loads_;
  Paths at_, taken_;
  std::array<Reg, 3> recent_{Reg::zero, Reg::zero, Reg::zero};
  std::array<std::optional<Forced>, 3> ahead_{};
  int step_ = 0, labels_ = 0;
  bool slot_ = false, just_transferred_ = false;
  int pending_ = -1, skip_ = 0;
  std::string target_;
  Reg transfer_source_ = Reg::zero, avoid_ = Reg::zero;
  // The register the instruction before loaded, and the one before the current instruction.
  Reg loaded_ = Reg::zero, after_load_ = Reg::zero;
};

}  // namespace

BlockEnd write_block(image::Asm& a, vectors::Rng& rng, const OpSet& ops, bool load_delay,
                     const std::string& prefix) {
  Writer w(a, rng, ops, load_delay, prefix);
  w.setup(uses_hilo(ops));
  return w.body();
}

}  // namespace bp::stream
