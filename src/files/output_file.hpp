// Files of a build, written under a temporary name beside their final one and renamed into place
// only when every file of the build has been written, so that a failed build leaves the previous
// outputs as they were and never a half-written file under a final name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bp::files {

class OutputFile {
 public:
  // The temporary file is created by the first write, or by close, in whichever thread that is.
  explicit OutputFile(std::filesystem::path path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file unless it was committed

  // Appends to the temporary file; the first failure is kept and later writes are dropped.
  void write(std::string_view bytes);
  // Closes the temporary file; the reason of the first failure, if any, a folder standing under
  // the final name included.
  std::optional<std::string> close();
  // Gives the closed temporary file the final name in one step; a previous file of that name is
  // deleted.
  std::optional<std::string> commit();

  const std::filesystem::path& path() const { return path_; }

 private:
  bool open();

  std::filesystem::path path_, temporary_;
  bool opened_ = false;  // the temporary file was created, or that was tried
  int fd_ = -1;
  bool committed_ = false;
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
