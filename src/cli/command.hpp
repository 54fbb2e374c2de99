// What a command is to its user: usage, arguments, options with their meanings, exit codes. The
// argument parser, the --help text, the man page, the bash completion and the README's tables are
// all read from these records, so that none of them can drift from another.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bp::cli {

// What an option's value is, for checking it and for completing it; `text` is a word of the
// command's own form, which the command checks.
enum class Value { none, number, file, folder, fault, text };

// The member of a command's own struct of fields that an option's value lands in: a bool for an
// option without a value, a whole number (std::optional when it has no default), a string, or a
// std::vector of either for a repeatable option. Made by field<&RunArgs::limit>(), so that an
// option bound to a misspelt member does not compile.
struct Field {
  enum Kind { unbound, flag, number, text, numbers, texts };
  const void* owner = nullptr;  // the fields struct, by its tag
  Kind kind = unbound;
  uint64_t max = 0;       // the largest number the member holds
  bool optional = false;  // absent unless given
  void (*store)(void* fields, std::string_view text, uint64_t number) = nullptr;
};

template <class Fields>
inline constexpr char kFieldsTag = 0;

namespace detail {
template <class T>
struct Member;
template <class C, class T>
struct Member<T C::*> {
  using Owner = C;
  using Type = T;
};
template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using Type = T;
};
template <class T>
struct List : std::false_type {};
template <class T>
struct List<std::vector<T>> : std::true_type {
  using Type = T;
};
template <class T>
constexpr bool kWhole = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// What kind of option a member of type T takes.
template <class T>
constexpr Field::Kind kind_of() {
  if constexpr (std::is_same_v<T, bool>)
    return Field::flag;
  else if constexpr (kWhole<T>)
    return Field::number;
  else if constexpr (std::is_same_v<T, std::string>)
    return Field::text;
  else if constexpr (Optional<T>::value)
    return kind_of<typename Optional<T>::Type>();
  else if constexpr (List<T>::value)
    return kind_of<typename List<T>::Type>() == Field::number ? Field::numbers : Field::texts;
  else
    return Field::unbound;
}
template <class T>
void assign(T& to, std::string_view text, uint64_t number) {
  if constexpr (std::is_same_v<T, bool>)
    to = true;
  else if constexpr (kWhole<T>)
    to = static_cast<T>(number);
  else if constexpr (std::is_same_v<T, std::string>)
    to = std::string(text);
  else if constexpr (Optional<T>::value)
    assign(to.emplace(), text, number);
  else
    assign(to.emplace_back(), text, number);
}
template <class T>
constexpr uint64_t max_of() {
  if constexpr (Optional<T>::value)
    return max_of<typename Optional<T>::Type>();
  else if constexpr (List<T>::value)
    return max_of<typename List<T>::Type>();
  else if constexpr (kWhole<T>)
    return std::numeric_limits<T>::max();
  else
    return 0;
}
}  // namespace detail

template <auto member>
constexpr Field field() {
  using M = detail::Member<decltype(member)>;
  using T = typename M::Type;
  static_assert(detail::kind_of<T>() != Field::unbound,
                "an option's field is a bool, a whole number, a string, an optional or a vector");
  return {&kFieldsTag<typename M::Owner>, detail::kind_of<T>(), detail::max_of<T>(),
          detail::Optional<T>::value, [](void* fields, std::string_view text, uint64_t number) {
            detail::assign(static_cast<typename M::Owner*>(fields)->*member, text, number);
          }};
}

// An option's default: given to its field when the option is not, and shown in its meaning where
// the meaning says "{default}".
struct Default {
  enum Shown { none, decimal, hex, grouped, text };
  Shown shown = none;
  uint64_t number = 0;
  std::string_view word = {};
};
constexpr Default decimal(uint64_t n) { return {Default::decimal, n, {}}; }
constexpr Default hex(uint64_t n) { return {Default::hex, n, {}}; }
constexpr Default grouped(uint64_t n) { return {Default::grouped, n, {}}; }  // 1,000,000
constexpr Default word(std::string_view w) { return {Default::text, 0, w}; }

// Where an option's meaning shows its default.
inline constexpr std::string_view kDefaultMark = "{default}";

struct Option {
  std::string_view name = {};  // "--seed"
  Field field = {};
  std::string_view placeholder = {};  // "N"; empty for an option without a value
  Value value = Value::none;
  std::string_view meaning = {};  // "{default}" stands for the default
  Default fallback = {};
  bool repeatable = false;
  uint64_t min = 0, max = UINT64_MAX;  // the range of a number
};

struct Operand {
  std::string_view name;  // "IMAGE"
  std::string_view meaning;
  bool repeatable = false;  // the last operand only: one or more ("WORD...")
};

struct Exit {
  int code;
  std::string_view meaning;
};

struct Command {
  std::string_view name;
  std::string_view summary = {};      // a line of the command list, lower case, no full stop
  std::string_view description = {};  // the paragraph of its help
  std::span<const Operand> operands = {};
  std::span<const Option> options = {};
  std::span<const Exit> exits = {};
};

// "bootprobe run IMAGE [--switch V] ... [--fault NAME]... [--trace FILE]"
std::string synopsis(const Command& c);
// "IMAGE", "--switch V": an operand or option as the synopsis and the tables show it.
std::string shown(const Option& o);
// The option's meaning with its default in place: "... (default 1) ...".
std::string meaning(const Option& o);
// The default as its meaning shows it: "1", "0xFFFFF000", "1,000,000,000", "out".
std::string shown(const Default& d);
// The first way the command's definition contradicts itself or its fields (an option bound to no
// field or to another command's, a kind or range the field cannot hold, a default that is not
// shown or not kept), or nothing.
std::optional<std::string> definition_problem(const Command& c);

// Every option takes its value as the next word or after "=", and may be given once unless it is
// repeatable; "--" ends the options. Said in the help, the man page and the README alike.
inline constexpr std::string_view kOptionRule =
    "An option's value is the next word or follows '=' (--limit=1000). An option may be given "
    "only once, except one marked repeatable; giving it again is a usage error. '--' ends the "
    "options.";

}  // namespace bp::cli
