// The output folder of a build, put in place whole: the build writes into a fresh folder beside
// it, which takes the folder's name in one step once every file is written. One build at a time
// writes beside a folder, and each removes what a killed build left there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bp::files {

class OutputFolder {
 public:
  // `dir` as the user named it; `own` the names a build writes at the top of its folder. Anything
  // else found in the previous folder is the user's, and is kept.
  OutputFolder(std::filesystem::path dir, std::vector<std::string> own);
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();  // a fresh folder that was not put in place is removed; the lock is released

  // Waits while another build writes beside the folder, removes what killed builds left, and
  // makes the fresh folder with `folders` in it; the reason when that cannot be done.
  std::optional<std::string> open(const std::vector<std::string>& folders);
  // Where the files are written until commit.
  const std::filesystem::path& fresh() const { return fresh_; }
  // Puts the fresh folder in the previous one's place in one step, moves the user's files across
  // and removes the previous folder.
  std::optional<std::string> commit();

 private:
  bool own(const std::string& name) const;
  void carry(const std::filesystem::path& from) const;

  std::filesystem::path shown_, target_, fresh_;
  std::vector<std::string> own_;
  std::string prefix_;  // of the fresh folders beside the target: ".out.build-"
  int lock_ = -1;
  bool placed_ = false;
};

}  // namespace bp::files
