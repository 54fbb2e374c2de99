// What a hazard-stream block draws from: the MIPS-I user instructions it may place between its
// checks, as `--stream-ops LIST` names them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isa/isa.hpp"
#include "object/build_options.hpp"

namespace bp::stream {

using OpSet = std::vector<isa::Op>;  // in table order, each once

// Every MIPS-I user instruction that traps only on its operands: all but syscall and break. The
// blocks choose the operands of add, addi, sub, div and divu so that none traps or divides by
// zero.
OpSet default_ops();
// The default image's 31 instructions, for a core that has only those.
OpSet basic_ops();
// Whether `op` can be drawn at all.
bool drawable(isa::Op op);

// A comma-separated list of mnemonics and the words `default` (every drawable instruction) and
// `basic` (the default image's 31); an item it does not take is named in `error`.
struct OpsRead {
  std::optional<OpSet> ops;
  std::string error;
};
OpsRead read_ops(std::string_view list);
// The set as the list that gives it again: "addu,lw,sw".
std::string ops_text(const OpSet& ops);
// The set a build draws from: its --stream-ops, or the default.
OpSet ops_of(const object::BuildOptions& build);

// Whether the set holds an instruction that uses HI or LO; only then does a block set and
// compare them, with mthi, mtlo, mfhi and mflo.
bool uses_hilo(const OpSet& ops);

}  // namespace bp::stream
