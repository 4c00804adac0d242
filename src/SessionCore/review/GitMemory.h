#pragma once
// The memory the app's gits may allocate together: one budget, from which
// each git takes its bound (RLIMIT_DATA) for as long as it runs. A git that
// reads the work tree (a diff, the untracked files) takes half of it, any
// other a quarter; a git whose share is not free waits until the gits
// before it end. However many sessions' reviews load at once, and however
// hostile their repositories (an endless list of object folders), their
// gits never hold more than the budget together, where each git bounded on
// its own could take it once per git. Any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

class GitMemory {
 public:
  /// The budget every git the app starts takes from: 2 GiB, which holds
  /// the diff of a file of a few hundred megabytes beside the index of a
  /// few million files.
  static GitMemory& shared();

  explicit GitMemory(std::size_t total) : total_(total) {}
  GitMemory(const GitMemory&) = delete;
  GitMemory& operator=(const GitMemory&) = delete;

  /// Memory taken for one git, given back when it goes.
  class Share {
   public:
    Share(GitMemory& from, std::size_t bytes) : from_(&from), bytes_(bytes) {}
    ~Share();
    Share(Share&& other) noexcept;
    Share& operator=(Share&&) = delete;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    std::size_t bytes() const { return bytes_; }

   private:
    GitMemory* from_;
    std::size_t bytes_;
  };

  /// A share for a git that reads the work tree (`workTree`) or another,
  /// once it is free; absent when `deadline` passed first.
  std::optional<Share> take(bool workTree, std::chrono::steady_clock::time_point deadline);

  std::size_t total() const;
  /// Shares taken after this come from `total` (tests set it lower).
  void setTotal(std::size_t total);

  /// "2 GB", "512 MB": a bound as the review names it.
  static std::string named(std::size_t bytes);

 private:
  void giveBack(std::size_t bytes);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t total_;
  std::size_t taken_ = 0;
};
