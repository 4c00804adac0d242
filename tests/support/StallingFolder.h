#pragma once
// A folder that stops answering, as one on a stalled network mount does: an
// empty folder mounted through FUSE (tests/fixtures/stalling-folder) whose
// every request waits in the kernel while it is stalled. Needs /dev/fuse,
// the right to mount (root) and python3-fusepy; available() says whether
// this machine has them, so a test can skip where it does not.

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <string>

class StallingFolder {
 public:
  /// Mounts the folder at `path` (made when missing), answering.
  explicit StallingFolder(std::filesystem::path path);
  /// Releases a stall, unmounts and ends the file system.
  ~StallingFolder();
  StallingFolder(const StallingFolder&) = delete;
  StallingFolder& operator=(const StallingFolder&) = delete;

  /// Whether the mount came up; why not in `problem()`.
  bool available() const { return mounted_; }
  const std::string& problem() const { return problem_; }

  const std::filesystem::path& path() const { return path_; }

  /// From now on every stat, open or listing of the folder waits.
  void stall();
  /// They are answered again, the waiting ones too.
  void release();
  /// Releases the stall `after` from now, from another thread, unless
  /// release() came first: a test of code that waits on the folder ends
  /// instead of hanging.
  void releaseAfter(std::chrono::milliseconds after);

 private:
  std::filesystem::path path_;
  std::filesystem::path gate_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string problem_;
};
