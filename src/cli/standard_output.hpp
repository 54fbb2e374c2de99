// Standard output on a buffer of its own that keeps the reason of its first failed write, so that
// a command can say why its output was lost (a full disk, a closed pipe) when it ends.
#pragma once

#include <streambuf>
#include <string>

namespace bp::cli {

class StandardOutput : public std::streambuf {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Writes out what is buffered; the system's error number of the first failed write, 0 if none.
  int finish();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool drain();
  bool put(const char* s, std::size_t n);

  std::string buffer_;
  int error_ = 0;
};

}  // namespace bp::cli
