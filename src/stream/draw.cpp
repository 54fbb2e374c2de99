// The stream's instruction sets and their names.
#include "stream/draw.hpp"

#include <algorithm>

namespace bp::stream {

using isa::Op;

// The comparison relies on Op::invalid standing behind the real instructions in the enumeration.
bool drawable(Op op) {
  return op < Op::invalid && op != Op::syscall && op != Op::break_ && op != Op::mfc0 &&
         op != Op::mtc0 && op != Op::rfe;
}

OpSet default_ops() {
  OpSet out;
  for (const isa::OpInfo& o : isa::kOps)
    if (drawable(o.op)) out.push_back(o.op);
  return out;
}

OpSet basic_ops() {
  OpSet out;
  // Counts through the enumeration, so the set is whatever stands from value 0 to Op::sw; an Op
  // added or moved within that range changes it.
  for (int i = 0; i <= static_cast<int>(Op::sw); ++i) out.push_back(static_cast<Op>(i));
  return out;
}

OpsRead read_ops(std::string_view list) {
  // One flag per Op drops duplicates and the list's own order: "lw,lw" gives lw once.
  std::vector<bool> in(isa::kOpCount, false);
  // With <=, an empty list or one that ends in a comma yields a last, empty item, which is looked
  // up as a mnemonic.
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string_view item = list.substr(at, comma - at);
    at = comma + 1;
    if (item == "default" || item == "basic") {
      for (Op op : item == "default" ? default_ops() : basic_ops()) in[static_cast<int>(op)] = true;
      continue;
    }
    const std::optional<Op> op = isa::op_from_mnemonic(item);
    if (!op) return {std::nullopt, "--stream-ops: unknown instruction '" + std::string(item) + "'"};
    if (!drawable(*op))
      return {std::nullopt, "--stream-ops: a block does not draw " + std::string(item)};
    in[static_cast<int>(*op)] = true;
  }
  OpSet out;
  for (int i = 0; i < isa::kOpCount; ++i)
    if (in[i]) out.push_back(static_cast<Op>(i));
  return {out, {}};
}

std::string ops_text(const OpSet& ops) {
  std::string out;
  for (Op op : ops) {
    if (!out.empty()) out += ',';
    out += isa::info(op).mnemonic;
  }
  return out;
}

OpSet ops_of(const object::BuildOptions& build) {
  if (!build.stream_ops) return default_ops();
  OpsRead r = read_ops(*build.stream_ops);
  // A list that does not read gives an empty set and its message is dropped here; stream_problem
  // returns it.
  return r.ops ? *r.ops : OpSet{};
}

bool uses_hilo(const OpSet& ops) {
  // Holds only while the Ops from mult to mtlo stand together in the enumeration.
  return std::any_of(ops.begin(), ops.end(),
                     [](Op op) { return op >= Op::mult && op <= Op::mtlo; });
}

}  // namespace bp::stream
