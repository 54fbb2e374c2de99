// A strict little JSON reader for the tests: enough to parse back the report and check its shape.
#pragma once

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bp::test {

// Json holds members and each member holds a Json, so one of them has to be declared first. A
// vector may name an incomplete type as long as the type is complete before the vector is used,
// which is why Json's functions are defined further down.
struct JsonMember;

// One type for all kinds of value: `kind` says which of the other fields counts, and the rest keep
// their defaults. A default Json is null.
struct Json {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> items;
  std::vector<JsonMember> members;  // in the order written

  const Json& operator[](const std::string& key) const;
  std::vector<std::string> keys() const;
};

// A member of an object (a struct rather than a pair, which would need Json complete).
struct JsonMember {
  std::string key;
  Json value;
};

// A linear search in which the first of two equal keys wins. A missing key gives a shared null
// value instead of an error, so chained lookups don't crash. It also reads as 0, false or "", so
// use keys() where presence matters.
inline const Json& Json::operator[](const std::string& key) const {
  for (const auto& [k, v] : members)
    if (k == key) return v;
  static const Json missing;
  return missing;
}

inline std::vector<std::string> Json::keys() const {
  std::vector<std::string> k;
  for (const JsonMember& m : members) k.push_back(m.key);
  return k;
}

// A recursive descent parser over one string. Each function moves `i_` past what it accepts and
// returns false at the first mismatch; nothing backs up, and the failure travels straight out to
// parse().
class JsonReader {
 public:
  // The value, or nullopt when the text is not exactly one JSON value.
  static std::optional<Json> parse(const std::string& text) {
    JsonReader r(text);
    Json v;
    if (!r.value(v)) return std::nullopt;
    r.space();
    // Trailing space is allowed, such as the newline after a report, but anything else is refused:
    // "1 2" is not one value.
    if (r.i_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonReader(const std::string& t) : t_(t) {}
  void space() {
    while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
  }
  bool eat(char c) {
    space();
    if (i_ < t_.size() && t_[i_] == c) return ++i_, true;
    return false;
  }
  bool word(const std::string& w) {
    // No check is made on what follows the word. In "nullx" the null is taken and the x then fails
    // in the caller.
    if (t_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  bool str(std::string& out) {
    if (!eat('"')) return false;
    while (i_ < t_.size() && t_[i_] != '"') {
      char c = t_[i_++];
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (i_ >= t_.size()) return false;
        const char e = t_[i_++];
        if (e == 'u') {
          if (i_ + 4 > t_.size()) return false;
          c = static_cast<char>(std::stoi(t_.substr(i_, 4), nullptr, 16));
          i_ += 4;
        } else if (e == '"' || e == '\\' || e == '/') {
          c = e;
        } else {
          return false;
        }
      }
      out += c;
    }
    // The loop stops at a quote or at the end of the text, so this fails only for an unclosed
    // string.
    return eat('"');
  }
  bool value(Json& v) {
    space();
    if (i_ >= t_.size()) return false;
    const char c = t_[i_];
    if (c == '{') {
      v.kind = Json::object;
      ++i_;
      if (eat('}')) return true;
      // After a comma another member must follow, so a trailing comma is refused.
      do {
        std::string k;
        Json m;
        if (!str(k) || !eat(':') || !value(m)) return false;
        v.members.push_back({k, std::move(m)});
      } while (eat(','));
      return eat('}');
    }
    if (c == '[') {
      v.kind = Json::array;
      ++i_;
      if (eat(']')) return true;
      do {
        Json m;
        if (!value(m)) return false;
        v.items.push_back(std::move(m));
      } while (eat(','));
      return eat(']');
    }
    // The comma operator sets the kind first and returns the result of the call after it.
    if (c == '"') return v.kind = Json::string, str(v.s);
    if (word("true")) return v.kind = Json::boolean, v.b = true, true;
    if (word("false")) return v.kind = Json::boolean, true;
    if (word("null")) return true;
    size_t used = 0;
    // Checked before stod, which would also accept leading space, a plus sign, "inf" and "nan".
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    v.kind = Json::number;
    v.n = std::stod(t_.substr(i_), &used);
    i_ += used;
    return true;
  }

  // A reference, not a copy: the reader lives only inside parse(), while the caller's text is
  // still there.
  const std::string& t_;
  size_t i_ = 0;
};

}  // namespace bp::test
