// Parts of a file written in order.
#include "files/in_order.hpp"

namespace bp::files {

std::string BufferPool::take() {
  const std::lock_guard<std::mutex> hold(lock_);
  if (free_.empty()) return {};
  std::string b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void BufferPool::give(std::string b) {
  b.clear();
  const std::lock_guard<std::mutex> hold(lock_);
  free_.push_back(std::move(b));
}

InOrder::InOrder(OutputFile& file, std::size_t parts, std::size_t ahead, BufferPool& pool)
    : file_(file), pool_(pool), ahead_(ahead), parts_(parts), ready_(parts, false) {}

std::string InOrder::start(std::size_t i) {
  std::unique_lock<std::mutex> hold(lock_);
  // With next_ at 4 and ahead_ at 16, parts up to 19 may start. After an abandon everyone passes
  // and still gets a buffer, whose put is dropped.
  written_.wait(hold, [&] { return i < next_ + ahead_ || abandoned_; });
  hold.unlock();
  return pool_.take();
}

void InOrder::put(std::size_t i, std::string part) {
  std::unique_lock<std::mutex> hold(lock_);
  if (abandoned_) return;
  parts_[i] = std::move(part);
  ready_[i] = true;
  // Another thread is in the loop below; it looks at ready_ again under the lock and so finds this
  // part.
  if (writing_) return;
  writing_ = true;
  while (!abandoned_ && next_ < parts_.size() && ready_[next_]) {
    std::string p = std::move(parts_[next_]);
    // Writing without the lock lets others hand in parts; next_ moves on only afterwards, which
    // keeps the file in order.
    hold.unlock();
    file_.write(p);
    pool_.give(std::move(p));
    hold.lock();
    ++next_;
    written_.notify_all();
  }
  writing_ = false;
}

void InOrder::abandon() {
  const std::lock_guard<std::mutex> hold(lock_);
  abandoned_ = true;
  written_.notify_all();
}

}  // namespace bp::files
