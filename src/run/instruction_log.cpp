// Formatting of the instruction log and its bounds.
#include "run/instruction_log.hpp"

#include <cerrno>
#include <charconv>

#include "core/slot.hpp"
#include "run/trace.hpp"

namespace bp::run {

namespace {

// Turns a bound's word into a LogBound, renders an observed instruction as a line of text, and
// streams the lines between two bounds. LogWriter tests records against the start bound until one
// holds, then against the end bound, and gathers accepted lines in a buffer that flush() empties
// into the stream. Records must come in execution order, since the started and done flags are set
// once and not taken back.
constexpr size_t kDisassemblyColumns = 26;

void put_reg_write(std::string& s, const Observed::Write& w) {
  // The cp0 flag is tested first because both register sets share the reg field: a coprocessor 0
  // number equal to kHi or kLo must not print as HI or LO.
  if (!w.cp0 && (w.reg == core::kHi || w.reg == core::kLo)) {
    s += w.reg == core::kHi ? "hi=" : "lo=";
  } else {
    s += w.cp0 ? "c0r" : "r";
    s += std::to_string(w.reg);
    s += '=';
  }
  isa::append_hex(s, w.value, 8);
}

}  // namespace

Result<LogBound> parse_log_bound(std::string_view option, std::string_view word,
                                 const core::Image& image) {
  LogBound b;
  auto all_of = [&](std::string_view s, bool hex) {
    if (s.empty()) return false;
    for (char c : s)
      if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))
        return false;
    return true;
  };
  const std::string what = std::string(option) + " " + std::string(word);
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const std::string_view digits = word.substr(2);
    uint32_t pc = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pc, 16);
    // 0x100000000 does not fit uint32_t and sets ec; 0x1g stops at the g, so end falls short.
    if (!all_of(digits, true) || ec != std::errc{} || end != digits.data() + digits.size())
      return Error{what + ": a pc is 0x and up to eight hex digits"};
    b.kind = LogBound::Kind::pc, b.low = pc, b.high = pc + 1;
    // For 0xffffffff the sum wraps to 0; the range becomes empty and holds() is false for every
    // pc.
    if (b.high == 0) b.high = pc;  // the last address holds no instruction of its own
    return b;
  }
  // An empty word, a bare 0x and a mix such as 12ab are not all digits and go on to the name
  // lookup.
  if (all_of(word, false)) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), b.number);
    if (ec != std::errc{} || end != word.data() + word.size() || b.number == 0)
      return Error{what + ": an instruction's number is 1 or more, at most 2^64 - 1"};
    return b;
  }
  const object::Symbol* sym = image.find(word);
  if (!sym || sym->size == 0)
    return Error{what +
                 ": no routine of that name in the image (give a pc as 0x... or an "
                 "instruction's number)"};
  b.kind = LogBound::Kind::routine, b.low = sym->value, b.high = sym->value + sym->size;
  return b;
}

std::string log_line(const Observed& e) {
  std::string s;
  s.reserve(96);
  const std::string number = std::to_string(e.number);
  // Number 42 gets eight spaces; one longer than ten digits is not cut and shifts the columns.
  if (number.size() < 10) s.append(10 - number.size(), ' ');
  s += number;
  s += ' ';
  isa::append_hex(s, e.pc, 8);
  s += ' ';
  isa::append_hex(s, e.word, 8);
  s += "  ";
  const size_t start = s.size();
  isa::append_disassembly(s, e.word, e.pc, isa::Syntax{.separator = ' '});
  if (s.size() - start < kDisassemblyColumns)
    s.append(kDisassemblyColumns - (s.size() - start), ' ');
  s += "  ";
  if (e.writes == 0) s += '-';
  for (uint8_t i = 0; i < e.writes; ++i) {
    if (i) s += ' ';
    put_reg_write(s, e.write[i]);
  }
  if (e.access == Observed::Access::load) {
    s += " load=";
    isa::append_hex(s, e.address, 8);
    s += ':';
    isa::append_hex(s, e.data, 8);
  } else if (e.access == Observed::Access::store) {
    s += " store=";
    isa::append_hex(s, e.address, 8);
    s += ':';
    isa::append_hex(s, e.data, 8);
    s += ':';
    s += "0123456789abcdef"[byte_enables(e.lanes)];
  }
  if (e.exception) {
    s += " exception=";
    s += core::name(*e.exception);
    s += '@';
    isa::append_hex(s, e.exception_pc, 8);
  }
  if (!e.ran) s += " bus-error";
  return s;
}

void LogWriter::operator()(const Observed& e) {
  if (done_) return;
  if (!started_) {
    if (from_ && !from_->holds(e)) return;
    started_ = true;
  }
  if (to_) {
    // The first record outside the stretch ends the log and is not written. With a routine as the
    // end, a call to code outside its range therefore ends the log too.
    const bool in = to_->holds(e);
    if (in_to_ && !in) {
      done_ = true;
      return;
    }
    in_to_ = in;
  }
  buf_ += log_line(e);
  buf_ += '\n';
  if (buf_.size() >= (16u << 10)) flush();
}

// The buffer is cleared even when the write fails, so it cannot grow on a dead stream, and error_
// keeps the first reason.
bool LogWriter::flush() {
  if (!buf_.empty() && out_) {
    errno = 0;
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    out_.flush();
    if (!out_ && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  buf_.clear();
  return static_cast<bool>(out_);
}

}  // namespace bp::run
