#pragma once
// Start times of processes, remembered for as long as each process lives.
// A process descriptor kept for each tells, with one poll() for them all,
// which have ended: until then its pid cannot name another process, so the
// start time read once stays true. A pid with no process, or one past the
// most remembered, has its time read at every look, as without this.
//
// Owner: one thread at a time.

#include "base/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

class ProcessStarts {
 public:
  /// When a process started (Unix seconds); absent when unknown.
  using Read = std::function<std::optional<double>(std::int32_t pid)>;

  /// Processes remembered at most, each holding a descriptor: a desktop
  /// app may open 1024 in all, and a few dozen agents run at once.
  static constexpr std::size_t mostRemembered = 256;

  explicit ProcessStarts(Read read) : read_(std::move(read)) {}

  /// The start time of `pid`, read only when it is not remembered.
  std::optional<double> of(std::int32_t pid);
  /// Forgets the processes that ended since they were remembered.
  void forgetEnded();
  /// Forgets every process but those of `pids`.
  void keepOnly(const std::set<std::int32_t>& pids);

  std::size_t remembered() const { return known_.size(); }

 private:
  struct Known {
    UniqueFd process;
    std::optional<double> started;
  };

  Read read_;
  std::map<std::int32_t, Known> known_;
};
