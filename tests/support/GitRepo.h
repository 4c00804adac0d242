#pragma once
// Real git repositories for tests, made with /usr/bin/git in temporary
// folders. Every test program runs git cut off from the user's and the
// system's configuration, with fixed author, committer and dates
// (TestEnvironment.h).

#include "base/UniqueFd.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

/// Runs /usr/bin/git with `args` in `dir`; returns its standard output.
/// Throws std::runtime_error (with git's error output) unless it exits 0.
std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args);

/// A new repository at `dir` on branch "main" with one commit holding
/// "README" (text "hello\n").
void makeRepo(const std::filesystem::path& dir);

/// Stages everything in `dir` and commits it with `message`.
void commitAll(const std::filesystem::path& dir, const std::string& message);

/// A repository (made by makeRepo unless `dir` holds one) whose HEAD is a
/// FIFO nobody writes to: every git that looks at it waits there. release()
/// puts a real HEAD in its place and hands the text to the git that found the
/// FIFO before, once that git opens it, so that git answers; the destructor
/// releases too, so no git is left waiting after a test.
class HangingRepo {
 public:
  explicit HangingRepo(std::filesystem::path dir);
  ~HangingRepo();
  HangingRepo(const HangingRepo&) = delete;
  HangingRepo& operator=(const HangingRepo&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  void release();

 private:
  /// The FIFO as /proc names it: also once a real HEAD took its name.
  std::string fifoByDescriptor() const;

  std::filesystem::path dir_;
  UniqueFd fifo_;  // O_PATH: neither reads nor writes it
  std::thread writer_;
  bool released_ = false;
};
