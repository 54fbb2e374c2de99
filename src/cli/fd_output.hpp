// Output to a file descriptor on a buffer of its own that keeps the reason of its first failed
// write, so that a command can say why its output was lost (a full disk, a closed pipe): standard
// output, and a trace file.
#pragma once

#include <streambuf>
#include <string>

namespace bp::cli {

class FdOutput : public std::streambuf {
 public:
  explicit FdOutput(int fd);  // the descriptor stays open
  ~FdOutput() override;
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  // Writes out what is buffered; the system's error number of the first failed write, 0 if none.
  int finish();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool drain();
  bool put(const char* s, std::size_t n);

  int fd_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace bp::cli
