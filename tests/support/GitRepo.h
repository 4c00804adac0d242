#pragma once
// Real git repositories for tests, made with /usr/bin/git in temporary
// folders. Every test program runs git cut off from the user's and the
// system's configuration, with fixed author, committer and dates
// (TestEnvironment.h).

#include <filesystem>
#include <string>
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
/// FIFO nobody writes to:
/// every git that looks at it waits there. release() puts a real HEAD back
/// and hands it to a git already waiting, so that git answers; the
/// destructor releases too, so no git is left waiting after a test.
class HangingRepo {
 public:
  explicit HangingRepo(std::filesystem::path dir);
  ~HangingRepo();
  HangingRepo(const HangingRepo&) = delete;
  HangingRepo& operator=(const HangingRepo&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  void release();

 private:
  std::filesystem::path dir_;
  bool released_ = false;
};
