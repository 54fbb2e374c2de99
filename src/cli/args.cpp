// The shared command-line parser: options by the command's definition, numbers, operands.
#include "cli/args.hpp"

#include <vector>

#include "object/nearest.hpp"

namespace bp::cli {

namespace {

// Reads a command's words against its definition and later stores the accepted values in the
// command's own struct. parse_args walks the words once, collects operands and options in an Args,
// and keeps the first problem while it goes on looking for a --help. Args::bind then writes the
// defaults and, over them, the values given. An Args holds pointers into the command's definition,
// which must outlive it.
std::string quoted(std::string_view s) {
  std::string q = "'";
  q.append(s).append("'");
  return q;
}

std::string range_of(uint64_t min, uint64_t max) {
  if (min == 0) return "at most " + std::to_string(max);
  return std::to_string(min) + " to " + std::to_string(max);
}

const Option* lookup(const Command& c, std::string_view name) {
  for (const Option& o : c.options)
    if (o.name == name) return &o;
  return nullptr;
}

// Needs `given` below the operand count. With GOLDEN and OTHER both absent it says "missing GOLDEN
// and OTHER"; three or more names are joined by commas up to the last.
std::string missing(const Command& c, size_t given) {
  std::string s = "missing ";
  for (size_t i = given; i < c.operands.size(); ++i) {
    if (i > given) s += i + 1 == c.operands.size() ? " and " : ", ";
    s += c.operands[i].name;
  }
  return s;
}

}  // namespace

Result<uint64_t> parse_number(std::string_view option, std::string_view word, uint64_t min,
                              uint64_t max) {
  std::string_view s = word;
  unsigned base = 10;
  // A bare "0x" is too short to count as a prefix, so it is read as decimal and refused at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  bool over = false;
  uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return Error{std::string(option) + " takes a whole number, not " + quoted(word)};
    // Every digit is read, so that "99999999999999999999x" is no number rather than too large.
    over = over || v > (UINT64_MAX - d) / base;
    // Once `over` is set this may wrap, which is defined for unsigned numbers, and the value is
    // then dropped for the range error. For 18446744073709551616 the last digit finds v at
    // 1844674407370955161, one above the bound of 1844674407370955160.
    v = v * base + d;
  }
  // The loop accepts an empty word without complaint, so it is refused here.
  if (s.empty()) return Error{std::string(option) + " takes a whole number, not " + quoted(word)};
  if (over || v < min || v > max)
    return Error{std::string(option) + " " + std::string(word) +
                 " is out of range: " + range_of(min, max)};
  return v;
}

// Options are told apart by address, which works because lookup() returns pointers into the
// command's own table.
bool Args::given(const Option& o) const {
  for (const Given& g : given_)
    if (g.option == &o) return true;
  return false;
}

// `fields` is untyped, so the owner tag is compared before each default is stored; a store
// function casts the pointer to its own struct. An Args that was never parsed leaves the struct at
// its initial values.
void Args::bind(const void* owner, void* fields) const {
  if (!command_) return;
  for (const Option& o : command_->options) {
    if (o.field.owner != owner || !o.field.store)
      throw std::logic_error("the option " + std::string(o.name) + " of bootprobe " +
                             std::string(command_->name) + " is bound to other fields");
    if (o.fallback.shown != Default::none)
      o.field.store(fields, o.fallback.word, o.fallback.number);
  }
  // Values go in as they were given, after all the defaults: a single one replaces its default, a
  // repeatable one is appended in command-line order.
  for (const Given& g : given_) g.option->field.store(fields, g.text, g.number);
}

Result<Args> parse_args(const Command& command, const std::vector<std::string>& words) {
  Args args;
  args.command_ = &command;
  std::optional<std::string> problem;  // the first one; the words are still read for a --help
  auto fail = [&](std::string why) {
    if (!problem) problem = std::move(why);
  };
  bool options_ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A lone "-" is shorter than two characters and so counts as an operand, which lets it name
    // standard input.
    if (options_ended || w.size() < 2 || w[0] != '-') {
      const bool more = !command.operands.empty() && command.operands.back().repeatable;
      if (args.operands.size() >= command.operands.size() && !more)
        fail("unexpected argument " + quoted(w));
      else
        args.operands.push_back(w);
      continue;
    }
    if (w == "--") {
      options_ended = true;
      continue;
    }
    if (w == "-h" || w == "--help") {
      args.help = true;
      continue;
    }
    // Without an '=' the position is npos, and substr then takes the whole word as the name.
    const size_t eq = w.find('=');
    const std::string name = w.substr(0, eq);
    const Option* o = lookup(command, name);
    if (!o) {
      std::vector<std::string_view> names;
      for (const Option& known : command.options) names.push_back(known.name);
      std::string why = "unknown option " + quoted(name);
      if (const auto near = object::nearest(name, names))
        why += "; did you mean " + quoted(*near) + "?";
      fail(std::move(why));
      continue;
    }
    Args::Given g{o, {}};
    if (o->value == Value::none) {
      if (eq != std::string::npos) {
        fail(name + " takes no value");
        continue;
      }
    } else if (eq != std::string::npos) {
      g.text = w.substr(eq + 1);
    } else if (i + 1 < words.size()) {
      // The next word is taken whatever it looks like, so in "--out --help" the second word is a
      // folder name and no call for help.
      g.text = words[++i];
    } else {
      fail(name + " needs a value");
      continue;
    }
    if (!o->repeatable && args.given(*o)) {
      fail(name + " is given more than once");
      continue;
    }
    if (o->value == Value::number) {
      const auto n = parse_number(name, g.text, o->min, o->max);
      if (!n) {
        fail(n.error());
        continue;
      }
      g.number = n.value();
    } else if (o->value != Value::none && g.text.empty()) {
      fail(name + " needs a value");
      continue;
    }
    args.given_.push_back(std::move(g));
  }
  // The order decides what the user sees: help before any problem, and a bad word before a missing
  // operand.
  if (args.help) return args;
  if (problem) return Error{*problem};
  if (args.operands.size() < command.operands.size())
    return Error{missing(command, args.operands.size())};
  return args;
}

int usage_error(const Command& command, std::ostream& err, std::string_view problem) {
  err << "bootprobe " << command.name << ": " << problem << "\nusage: " << synopsis(command)
      << '\n';
  return kExitUsage;
}

}  // namespace bp::cli
