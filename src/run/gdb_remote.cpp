// Answering the remote protocol's packets from the reference core.
#include "run/gdb_remote.hpp"

#include <charconv>

#include "core/step_loop.hpp"
#include "isa/isa.hpp"
#include "run/output.hpp"

namespace bp::run {

namespace {

// gdb's own signal numbers.
constexpr int kSigInt = 2, kSigTrap = 5, kSigBus = 10, kSigSegv = 11, kSigXcpu = 24;

// The first look comes when n is 65535, so a resume that stops sooner does not call the callback
// at all. A smaller value answers a break faster but makes that call more often.
constexpr uint64_t kPollEvery = 1 << 16;  // instructions between two looks for a break

// The whole text must be hex digits: empty text, a 0x prefix or a trailing character gives
// nullopt. The limit of eight digits keeps the value within 32 bits, though it also refuses longer
// numbers padded with zeros.
std::optional<uint32_t> hex_number(std::string_view s) {
  uint32_t v = 0;
  if (s.empty() || s.size() > 8) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A 32-bit value as the target's bytes, little-endian, in hex.
void put_le(std::string& out, uint32_t v) {
  // Low byte first, two digits each: 0x12345678 becomes "78563412".
  for (int i = 0; i < 4; ++i, v >>= 8) isa::append_hex(out, v & 0xFF, 2);
}
// The inverse of put_le. It walks the byte pairs from the last to the first, so "78563412" builds
// 0x12, 0x1234, 0x123456 and then 0x12345678. Exactly eight digits are required.
std::optional<uint32_t> get_le(std::string_view hex) {
  if (hex.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    const auto b = hex_number(hex.substr(static_cast<size_t>(2 * i), 2));
    if (!b) return std::nullopt;
    v = v << 8 | *b;
  }
  return v;
}

// Wraps the caller's board callback so that a write to the finish register is also noted in
// `written` and `value`. Both are captured by reference and must outlive every use of the returned
// options; the constructor passes the target's own members, which resume reads after each step.
core::Options with_board_watch(core::Options options, bool& written, uint32_t& value) {
  auto user = std::move(options.on_board);
  options.on_board = [user, &written, &value](const core::BoardAccess& a) {
    if (a.write && a.reg == core::BoardReg::finish) written = true, value = a.value;
    if (user) user(a);
  };
  return options;
}

}  // namespace

// The cast to unsigned char keeps bytes from 0x80 up from being sign-extended before they are
// turned into hex. "Hi" gives "O4869".
std::string console_packet(std::string_view text) {
  std::string s = "O";
  for (char c : text) isa::append_hex(s, static_cast<unsigned char>(c), 2);
  return s;
}

// The options are copied into with_board_watch, so `options.limit` is still intact when limit_ is
// read from it.
GdbTarget::GdbTarget(const core::Image& image, core::Options options,
                     std::function<bool()> interrupted)
    : core_(image, with_board_watch(options, finish_written_, finish_value_)),
      interrupted_(std::move(interrupted)),
      limit_(options.limit) {}

std::string GdbTarget::stop_reply() const {
  // Room for 'S', two hex digits and the terminator: signal 11 gives "S0b".
  char b[4];
  std::snprintf(b, sizeof b, "S%02x", signal_ & 0xFF);
  return b;
}

// Must have a value for each number below kGdbRegisters, because read_registers dereferences the
// result without a check. Raising that constant needs a new case here.
std::optional<uint32_t> GdbTarget::register_value(unsigned n) const {
  if (n < 32) return core_.reg(n);
  switch (n) {
    case kGdbStatus: return core_.cp0().status;
    case kGdbLo: return core_.lo();
    case kGdbHi: return core_.hi();
    case kGdbBadVAddr: return core_.cp0().bad_vaddr;
    case kGdbCause: return core_.cp0().cause;
    case kGdbPc: return core_.pc();
    default: return std::nullopt;
  }
}

std::string GdbTarget::read_registers() const {
  std::string s;
  for (unsigned n = 0; n < kGdbRegisters; ++n) put_le(s, *register_value(n));
  return s;
}

// Reads byte by byte out of aligned words, shifting by the low two address bits. A range that runs
// into unreadable memory gives the bytes before it; the error is for when not even the first byte
// can be read. A length of zero gives an empty reply.
std::string GdbTarget::read_memory(uint32_t address, uint32_t length) const {
  std::string s;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t a = address + i;
    const auto word = core_.peek(a & ~3u);
    if (!word) break;
    isa::append_hex(s, (*word >> (8 * (a & 3))) & 0xFF, 2);
  }
  return s.empty() && length > 0 ? "E01" : s;
}

// Each byte is merged into its aligned word by read, mask and write back: 0xAB at an address
// ending in 2 has shift 16 and turns 0x11223344 into 0x11AB3344. On failure the bytes already
// written stay written.
bool GdbTarget::write_memory(uint32_t address, std::string_view hex) {
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size() / 2; ++i) {
    const auto byte = hex_number(hex.substr(2 * i, 2));
    const uint32_t a = address + static_cast<uint32_t>(i);
    const auto word = core_.peek(a & ~3u);
    if (!byte || !word) return false;
    const unsigned shift = 8 * (a & 3);
    if (!core_.poke(a & ~3u, (*word & ~(0xFFu << shift)) | *byte << shift)) return false;
  }
  return true;
}

// Runs one instruction (with its delay slot, for a branch or jump, as gdb steps them) or until a
// breakpoint, the finish write, a break from the debugger or the end of the run.
std::string GdbTarget::resume(bool step, std::string& console) {
  auto say = [&](const std::string& line) { console += line + "\n"; };
  // Cleared on each resume, so a finish write already reported does not stop the next run at its
  // first instruction.
  finish_written_ = false;
  // The end of a run is sticky: once end_ is set, no further instruction runs, and the same exit
  // or signal is reported again.
  if (end_) {
    if (*end_ == core::End::idle) {
      ended_ = true;
      const core::Verdict v = core::verdict(*end_, core_.board());
      return v == core::Verdict::pass ? "W00" : v == core::Verdict::fail ? "W01" : "W02";
    }
    return stop_reply();  // the exception loop, a bus error, the limit: nothing more to run
  }
  for (uint64_t n = 0;; ++n) {
    // Checked before the step, so the instruction at a breakpoint has not run when the target
    // stops. The first pass is exempt, or continuing from a breakpoint would stop at once without
    // moving.
    if (n > 0 && breakpoints_.contains(core_.pc())) break;
    if (n % kPollEvery == kPollEvery - 1 && interrupted_ && interrupted_()) {
      signal_ = kSigInt;
      return stop_reply();
    }
    // A single step does not count against the limit: it is kept here.
    const std::optional<core::End> end =
        core_.executed() >= limit_ ? std::optional(core::End::limit) : core_.step();
    // An end takes precedence over a finish write made in the same step.
    if (end) {
      end_ = end;
      switch (*end) {
        case core::End::idle: {
          const core::Verdict v = core::verdict(*end, core_.board());
          say("bootprobe: the run reached the idle loop, verdict " + std::string(core::name(v)));
          ended_ = true;
          return v == core::Verdict::pass ? "W00" : v == core::Verdict::fail ? "W01" : "W02";
        }
        case core::End::exception_loop: {
          std::string why = "bootprobe: the exception loop";
          if (const auto& e = core_.exception())
            why += ", after " + std::string(core::name(e->code)) + " at " + hex32(e->pc);
          say(why);
          signal_ = kSigSegv;
          return stop_reply();
        }
        case core::End::bus_error: {
          std::string why = "bootprobe: bus error";
          if (const auto& b = core_.bus_error())
            why += ": " + bus_access(*b) + " by the instruction at " + hex32(b->pc);
          say(why);
          signal_ = kSigBus;
          return stop_reply();
        }
        case core::End::limit:
          say("bootprobe: the instruction limit, after " + std::to_string(core_.executed()) +
              " instructions");
          signal_ = kSigXcpu;
          return stop_reply();
        case core::End::stuck:
          say("bootprobe: stuck in a loop no core can leave, at " + hex32(core_.pc()));
          signal_ = kSigTrap;
          return stop_reply();
      }
    }
    // Tested after the step, so the store has completed. end_ stays unset, and a later continue
    // carries on from here.
    if (finish_written_) {
      say("bootprobe: the finish register written " + hex32(finish_value_));
      break;
    }
    // A branch and its delay slot are one step, as gdb counts them.
    if (step && !core_.in_delay_slot()) break;
  }
  // Breakpoint, finish write and completed single step all leave the loop by a break and report
  // the same trap signal.
  signal_ = kSigTrap;
  return stop_reply();
}

std::string GdbTarget::answer(std::string_view p, std::string& console) {
  if (p.empty()) return "";
  const char kind = p[0];
  const std::string_view rest = p.substr(1);
  switch (kind) {
    case '?': return stop_reply();
    case 'g': return read_registers();
    case 'G': {
      // A short packet sets just the registers it holds in full. Status, LO, HI, BadVAddr and
      // Cause are decoded but left unchanged.
      for (unsigned n = 0; n < kGdbRegisters && 8 * (n + 1) <= rest.size(); ++n) {
        const auto v = get_le(rest.substr(8 * n, 8));
        if (!v) return "E01";
        if (n < 32)
          core_.set_reg(n, *v);
        else if (n == kGdbPc && *v != core_.pc())
          core_.set_pc(*v);
      }
      return "OK";
    }
    case 'p': {
      const auto n = hex_number(rest);
      if (!n) return "E01";
      const auto v = register_value(*n);
      // The x digits are the protocol's way to say that a register is unavailable, as for numbers
      // from 38 up.
      if (!v) return "xxxxxxxx";
      std::string s;
      put_le(s, *v);
      return s;
    }
    case 'P': {
      const size_t eq = rest.find('=');
      const auto n = hex_number(rest.substr(0, eq));
      // Without '=' the find gives npos, and eq + 1 would wrap to 0, so that case is caught first.
      const auto v = eq == std::string_view::npos ? std::nullopt : get_le(rest.substr(eq + 1));
      if (!n || !v) return "E01";
      if (*n < 32) {
        core_.set_reg(*n, *v);
        return "OK";
      }
      if (*n == kGdbPc) {
        core_.set_pc(*v);
        return "OK";
      }
      return "E01";
    }
    case 'm': {
      const size_t comma = rest.find(',');
      const auto a = hex_number(rest.substr(0, comma));
      const auto n =
          comma == std::string_view::npos ? std::nullopt : hex_number(rest.substr(comma + 1));
      // 0x1000 bytes make 0x2000 hex digits, which fits the PacketSize announced below, itself a
      // hex number.
      if (!a || !n || *n > 0x1000) return "E01";
      return read_memory(*a, *n);
    }
    case 'M': {
      const size_t comma = rest.find(','), colon = rest.find(':');
      if (comma == std::string_view::npos || colon == std::string_view::npos) return "E01";
      const auto a = hex_number(rest.substr(0, comma));
      const auto n = hex_number(rest.substr(comma + 1, colon - comma - 1));
      const std::string_view data = rest.substr(colon + 1);
      // Widened to size_t before doubling: in 32 bits a count of 0x80000000 would double to 0 and
      // match empty data.
      if (!a || !n || data.size() != 2 * size_t{*n}) return "E01";
      return write_memory(*a, data) ? "OK" : "E01";
    }
    case 'Z':
    case 'z': {
      // Z0,ADDR,KIND: a software breakpoint, kept by the target rather than written into the
      // image (boot memory is read-only).
      if (rest.size() < 2 || rest[0] != '0' || rest[1] != ',') return "";
      const std::string_view args = rest.substr(2);
      const auto a = hex_number(args.substr(0, args.find(',')));
      if (!a) return "E01";
      if (kind == 'Z')
        breakpoints_.insert(*a);
      else
        breakpoints_.erase(*a);
      // Because the breakpoints are a set, inserting one twice or removing an absent one changes
      // nothing and is still OK.
      return "OK";
    }
    case 'c':
    case 's': {
      // An optional address moves the pc before the run resumes.
      if (!rest.empty()) {
        const auto a = hex_number(rest);
        if (!a) return "E01";
        core_.set_pc(*a);
      }
      return resume(kind == 's', console);
    }
    case 'H': return "OK";
    case 'T': return "OK";
    case 'k': ended_ = true; return "";
    case 'D': ended_ = true; return "OK";
    default: break;
  }
  if (p.starts_with("qSupported")) return "PacketSize=4000;QStartNoAckMode+";
  if (p == "QStartNoAckMode") return "OK";
  if (p == "qAttached") return "1";
  if (p == "qC") return "QC1";
  // One thread, numbered 1, is reported; the "l" reply to the follow-up query ends the list.
  if (p == "qfThreadInfo") return "m1";
  if (p == "qsThreadInfo") return "l";
  if (p.starts_with("qSymbol")) return "OK";
  if (p == "qOffsets") return "Text=0;Data=0;Bss=0";
  if (p.starts_with("qRcmd,")) {
    console += "bootprobe: no monitor commands\n";
    return "OK";
  }
  return "";  // not supported: gdb then uses the plain packets
}

}  // namespace bp::run
