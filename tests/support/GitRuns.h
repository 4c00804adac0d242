#pragma once
// What the app's gits did, told by git itself: while the trace is on, every
// git the process starts writes its command to a trace file (git's own
// GIT_TRACE), and a GitRuns says how many have started since it was made.
// The environment may only change while no other thread runs: a test suite
// turns the trace on in SetUpTestSuite, before its first test starts any,
// and a benchmark first thing in its main. For the tests and the benchmarks.

#include "review/GitMemory.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class GitTrace {
 public:
  /// Every git started from now on is traced, for the rest of the process.
  static void start() {
    std::string folder = "/tmp/pw-git-trace-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a folder under /tmp");
    file() = folder + "/trace";
    std::ofstream(file()).flush();
    ::setenv("GIT_TRACE", file().c_str(), 1);
  }
  /// Removes the trace: no git may start after this.
  static void stop() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(file()).parent_path(), ignored);
  }
  /// How many gits have started since start().
  static std::size_t count() {
    // Every command git runs itself is traced as "trace: built-in: git NAME ...".
    std::ifstream lines(file());
    std::size_t runs = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.find("trace: built-in: git ") != std::string::npos) ++runs;
    return runs;
  }

 private:
  static std::string& file() {
    static std::string path;
    return path;
  }
};

/// The gits started since this was made (GitTrace must be on).
class GitRuns {
 public:
  GitRuns() : from_(GitTrace::count()) {}
  std::size_t count() const { return GitTrace::count() - from_; }

 private:
  std::size_t from_;
};

/// The app's gits with less memory to share, for a scope (see GitMemory).
class SmallGitMemory {
 public:
  explicit SmallGitMemory(std::size_t total) : before_(GitMemory::shared().total()) {
    GitMemory::shared().setTotal(total);
  }
  ~SmallGitMemory() { GitMemory::shared().setTotal(before_); }
  SmallGitMemory(const SmallGitMemory&) = delete;
  SmallGitMemory& operator=(const SmallGitMemory&) = delete;

 private:
  std::size_t before_;
};
