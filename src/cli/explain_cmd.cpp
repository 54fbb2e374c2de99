// `bootprobe explain IMAGE WORD... [--last]`.
#include "cli/explain_cmd.hpp"

#include <optional>

#include "cli/args.hpp"
#include "run/explain.hpp"
#include "run/image_file.hpp"

namespace bp::cli {

namespace {

constexpr int kExplained = 0, kNone = 1;

int usage(std::ostream& err, const std::string& problem) {
  err << "bootprobe explain: " << problem << '\n' << kExplainUsage << '\n';
  return kExitUsage;
}

// A display word as a board shows it: hex digits, 0x optional.
std::optional<uint32_t> display_word(std::string w) {
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) w.erase(0, 2);
  if (w.empty() || w.size() > 8) return std::nullopt;
  const auto v = parse_number("0x" + w, UINT32_MAX);
  return v ? std::optional<uint32_t>(static_cast<uint32_t>(*v)) : std::nullopt;
}

}  // namespace

int cmd_explain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> path;
  std::vector<uint32_t> words;
  bool last = false;
  for (const std::string& a : args) {
    if (a == "--last") {
      last = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(err, "unknown option '" + a + "'");
    } else if (!path) {
      path = a;
    } else if (const auto w = display_word(a)) {
      words.push_back(*w);
    } else {
      return usage(err, "'" + a + "' is not a display word (up to eight hex digits)");
    }
  }
  if (!path) return usage(err, "no image given");
  if (words.empty()) return usage(err, "no display words given");

  const auto file = run::load_image_file(*path);
  if (!file) {
    err << "bootprobe explain: " << file.error() << '\n';
    return kExitBadInput;
  }
  const auto e = run::explain(file.value().image, file.value().bytes, words, last);
  if (!e) {
    err << "bootprobe explain: " << *path << ": " << e.error() << '\n';
    return kExitBadInput;
  }
  run::write_explanation(out, e.value());
  return e.value().faults.empty() && !e.value().fault_free ? kNone : kExplained;
}

}  // namespace bp::cli
