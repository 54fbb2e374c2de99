// One file written from parts that several threads put together at once: the parts arrive in
// any order and go to the file in order, with only a few held in memory at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "files/output_file.hpp"

namespace bp::files {

// Text buffers handed back after use, so that the next piece of text reuses memory that is
// already there.
class BufferPool {
 public:
  std::string take();
  void give(std::string b);

 private:
  std::mutex lock_;
  std::vector<std::string> free_;
};

// Whoever hands in the part next in line writes it and every part already waiting behind it.
// Only `ahead` parts past the one being written may be held at a time; a worker wanting to start
// one further waits, so that the parts never pile up while the file is written.
class InOrder {
 public:
  InOrder(OutputFile& file, std::size_t parts, std::size_t ahead, BufferPool& pool);

  // A buffer for part i, once part i may be started. Parts must be started in order (i = 0, 1,
  // ...), each by a worker that then puts it or abandons the file: so the part next in line is
  // always under way, and the wait always ends.
  std::string start(std::size_t i);
  void put(std::size_t i, std::string part);
  // A part will never come (its worker failed): the file is not written any further, and every
  // worker waiting to start a part goes on at once.
  void abandon();

 private:
  OutputFile& file_;
  BufferPool& pool_;
  const std::size_t ahead_;
  std::mutex lock_;
  std::condition_variable written_;
  std::vector<std::string> parts_;
  std::vector<bool> ready_;
  std::size_t next_ = 0;  // the part being written, or the next one to write
  bool writing_ = false;
  bool abandoned_ = false;
};

}  // namespace bp::files
