// Files of a build, each created exclusively in the build's own fresh folder (never opening a
// file or a link that was there before) and written as its pieces come.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bp::files {

class OutputFile {
 public:
  // The file is created at `path` by the first write, or by close, in whichever thread that is;
  // its messages name it `shown`, the name it will have once its folder is in place.
  OutputFile(std::filesystem::path path, std::filesystem::path shown);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Appends to the file; the first failure is kept and later writes are dropped.
  void write(std::string_view bytes);
  // Closes the file; the reason of the first failure, if any.
  std::optional<std::string> close();

 private:
  bool open();

  std::filesystem::path path_, shown_;
  bool opened_ = false;  // the file was created, or that was tried
  int fd_ = -1;
  std::optional<std::string> error_;
};

// Text put together in a buffer. A sink bound to a file hands its text to the file each time
// it has grown past a chunk, at the boundaries its writer marks, so a large file is never held
// whole; a sink without a file keeps all of it.
class TextSink {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  TextSink() = default;
  explicit TextSink(OutputFile& file) : file_(&file) { text_.reserve(2 * kChunk); }

  std::string& text() { return text_; }
  void boundary() {
    if (file_ && text_.size() >= kChunk) flush();
  }
  // Hands what is left to the file; a sink without a file keeps it.
  void finish() {
    if (file_) flush();
  }
  std::string take() { return std::move(text_); }

 private:
  void flush() {
    file_->write(text_);
    text_.clear();
  }
  OutputFile* file_ = nullptr;
  std::string text_;
};

}  // namespace bp::files
