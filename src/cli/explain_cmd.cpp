// `bootprobe explain IMAGE WORD... [--last]`.
#include "cli/explain_cmd.hpp"

#include <optional>

#include "cli/commands.hpp"
#include "cli/inputs.hpp"
#include "run/explain.hpp"
#include "run/image_file.hpp"

namespace bp::cli {

namespace {

// A display word as a board shows it: up to eight hex digits, 0x optional.
std::optional<uint32_t> display_word(std::string w) {
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) w.erase(0, 2);
  // The limit counts digits, not value: "000000001" has nine and is refused, though it would fit.
  if (w.empty() || w.size() > 8) return std::nullopt;
  // The prefix is put back so that the digits are read as hex whether or not it was typed: "10" is
  // 16.
  const auto v = parse_number("WORD", "0x" + w, 0, UINT32_MAX);
  return v ? std::optional<uint32_t>(static_cast<uint32_t>(v.value())) : std::nullopt;
}

}  // namespace

// Every word is checked before the image is opened, so a mistyped word is a usage error even when
// the image is unreadable too.
int cmd_explain(const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& path = args.operands[0];
  std::vector<uint32_t> words;
  for (size_t i = 1; i < args.operands.size(); ++i) {
    const auto w = display_word(args.operands[i]);
    if (!w)
      return usage_error(
          kExplain, err,
          "'" + args.operands[i] + "' is not a display word (up to eight hex digits)");
    words.push_back(*w);
  }
  const auto file = load_image(path);
  if (!file) {
    err << "bootprobe explain: " << file.error() << '\n';
    return kExitBadInput;
  }
  const bool last = args.fields<ExplainArgs>().last;
  const auto e = run::explain(file.value().image, file.value().bytes, words, last);
  if (!e) {
    err << "bootprobe explain: " << path << ": " << e.error() << '\n';
    return kExitBadInput;
  }
  run::write_explanation(out, e.value());
  // The fault-free core showing the words counts as an explanation, so kExitNoneShows needs both
  // an empty fault list and no fault-free match.
  return e.value().faults.empty() && !e.value().fault_free ? kExitNoneShows : kExitExplained;
}

}  // namespace bp::cli
