// `bootprobe debug IMAGE [--port N] [--limit N] [--fault NAME]...`: waits for one debugger on a
// loopback port and carries the remote protocol's packets between it and the reference core.
#include "cli/debug_cmd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "cli/commands.hpp"
#include "run/gdb_remote.hpp"
#include "run/image_file.hpp"
#include "run/system_reason.hpp"

namespace bp::cli {

namespace {

// Carries one debugging session over a TCP connection on the loopback address. cmd_debug checks
// the fault names and the image, listens, accepts one client and then loops: next() reads and
// checks a packet, target.answer() turns its payload into a reply and perhaps console text, and
// send() frames both. The target also holds a callback that looks for a break byte on the same
// connection, so next() and break_waiting() share one receive buffer. Socket closes its descriptor
// on every return from cmd_debug.
struct Socket {
  int fd = -1;
  explicit Socket(int f) : fd(f) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// The packets of one connection: framing, checksums and acknowledgements.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // The payload of the next packet; nullopt when the debugger has gone. A lone break byte
  // (0x03) outside a packet reads as an empty payload with `interrupt` set.
  std::optional<std::string> next(bool& interrupt) {
    interrupt = false;
    for (;;) {
      const int c = get();
      if (c < 0) return std::nullopt;
      if (c == 0x03) {
        interrupt = true;
        return std::string();
      }
      if (c != '$') continue;  // acknowledgements, noise
      std::string payload;
      // A raw '#' can only be the end of the payload: inside it, '#' (0x23) travels as '}' and
      // 0x03. For the same reason a 0x03 met here is data and not a break.
      for (int d; (d = get()) != '#';) {
        if (d < 0) return std::nullopt;
        payload += static_cast<char>(d);
      }
      const int h = get(), l = get();
      if (h < 0 || l < 0) return std::nullopt;
      unsigned sum = 0;
      // The checksum covers the bytes as sent, so it is taken before unescape(). For "OK" it is
      // 0x4f + 0x4b = 0x9a.
      for (char ch : payload) sum += static_cast<unsigned char>(ch);
      const std::string given{static_cast<char>(h), static_cast<char>(l)};
      if (std::strtoul(given.c_str(), nullptr, 16) != (sum & 0xFF)) {
        // A '-' asks the debugger to send the packet again; the loop goes on to wait for that
        // copy.
        if (acks_) put("-");
        continue;
      }
      if (acks_) put("+");
      return unescape(payload);
    }
  }

  // Returns once the bytes are handed to the system, without waiting for the debugger's '+';
  // next() skips that as it looks for the following '$'.
  bool send(const std::string& payload) {
    std::string framed = "$";
    unsigned sum = 0;
    for (char c : payload) {
      // '#', '$', '}' and '*' are escaped as '}' and the byte xor 0x20.
      if (c == '#' || c == '$' || c == '}' || c == '*') {
        framed += '}';
        c = static_cast<char>(c ^ 0x20);
        // Both bytes of an escape count towards the checksum: '#' goes out as 0x7d 0x03 and adds
        // 0x80.
        sum += '}';
      }
      framed += c;
      sum += static_cast<unsigned char>(c);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    framed += '#';
    framed += kHex[(sum >> 4) & 15];
    framed += kHex[sum & 15];
    return put(framed);
  }

  void no_acks() { acks_ = false; }

  // Whether a break byte is waiting, without waiting for one.
  bool break_waiting() {
    if (used_ < filled_) return buffer_[used_] == 0x03;
    pollfd p{fd_, POLLIN, 0};
    // The zero timeout keeps a running core from stalling here, as recv() in fill() would block
    // with nothing to read.
    if (::poll(&p, 1, 0) <= 0) return false;
    if (!fill()) return false;
    return used_ < filled_ && buffer_[used_] == 0x03 && (++used_, true);
  }

 private:
  static std::string unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i)
      r += s[i] == '}' && i + 1 < s.size() ? static_cast<char>(s[++i] ^ 0x20) : s[i];
    return r;
  }
  // Overwrites the buffer from its start, so it may be called only when used_ equals filled_. A
  // closed connection (recv gives 0) and an error both return false.
  bool fill() {
    ssize_t n;
    do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    used_ = 0, filled_ = static_cast<size_t>(n);
    return true;
  }
  int get() {
    if (used_ == filled_ && !fill()) return -1;
    // The cast keeps byte 0xFF at 255, apart from the -1 that means the connection has ended.
    return static_cast<unsigned char>(buffer_[used_++]);
  }
  bool put(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      // MSG_NOSIGNAL turns a vanished debugger into an error return instead of a SIGPIPE that
      // would end the process before its closing line. A short send is continued from `done`.
      const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  bool acks_ = true;
  char buffer_[4096];
  size_t used_ = 0, filled_ = 0;
};

}  // namespace

int cmd_debug(const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& path = args.operands[0];
  const DebugArgs a = args.fields<DebugArgs>();
  core::Options options;
  options.limit = a.limit;
  auto fault_set = core::parse_faults(a.faults);
  if (!fault_set) return usage_error(kDebug, err, fault_set.error());
  options.faults = std::move(fault_set.value());
  const auto file = run::load_image_file(path);
  if (!file) {
    err << "bootprobe debug: " << file.error() << '\n';
    return kExitBadInput;
  }
  const core::Image& image = file.value().image;
  if (image.built.load_delay && !options.faults.effects().load_delay_slot)
    (void)options.faults.add("load-delay-slot");

  Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
  // Reads errno, so it must be called straight after the call that failed.
  auto unavailable = [&](const char* what) {
    err << "bootprobe debug: cannot " << what << " 127.0.0.1:" << a.port << ": "
        << run::system_reason(errno) << '\n';
    return kExitUnavailable;
  };
  if (listener.fd < 0) return unavailable("listen on");
  const int yes = 1;
  ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(a.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, 1) != 0)
    return unavailable("listen on");
  // With port 0 the system picks a free port; reading the address back gives the number to print.
  socklen_t length = sizeof address;
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
  out << "bootprobe debug: waiting for gdb on 127.0.0.1:" << ntohs(address.sin_port) << '\n';
  // accept() blocks next, so the line has to be out before it for the user to know where to
  // connect.
  out.flush();

  int fd;
  do fd = ::accept(listener.fd, nullptr, nullptr);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return unavailable("accept on");
  ::close(listener.fd);  // one debugger at a time: no other is let in
  // Otherwise the destructor would close the same number again, when it may already belong to the
  // client.
  listener.fd = -1;
  Socket client(fd);
  Connection connection(fd);
  run::GdbTarget target(image, std::move(options),
                        [&connection] { return connection.break_waiting(); });
  bool interrupt = false;
  while (const auto packet = connection.next(interrupt)) {
    if (interrupt) continue;  // a break while nothing runs
    std::string console;
    const std::string reply = target.answer(*packet, console);
    // Console text goes ahead of the reply, since the reply to a resume tells the debugger that
    // the program has stopped.
    if (!console.empty() && !connection.send(run::console_packet(console))) break;
    if (*packet != "k" && !connection.send(reply)) break;
    // Switched only now: next() has already acknowledged this packet, as the protocol expects
    // while the mode is being agreed.
    if (*packet == "QStartNoAckMode") connection.no_acks();
    if (target.ended()) break;
  }
  out << "bootprobe debug: the debugger has gone, after " << target.core().executed()
      << " instructions\n";
  return kExitOk;
}

}  // namespace bp::cli
