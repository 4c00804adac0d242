#pragma once
// Reads and decodes the state file on a worker thread, so that a large file
// (tens of megabytes for thousands of sessions) never holds the window
// before its first frame. What was read comes back to the main thread on a
// later turn, once; finishNow() takes it at once instead, waiting for the
// read (the app is ending, and what the run changed must be saved with it).
//
// Owner: the session store, as a member. Main thread only (but for its
// worker). Gone before the read ended, it hands over nothing.

#include "base/WorkerThreads.h"
#include "records/PersistedState.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class StateLoader {
 public:
  /// Starts reading `file`; `loaded` gets what was read, on the main thread.
  StateLoader(std::filesystem::path file, std::function<void(LoadedState)> loaded);

  /// Whether what was read has not been handed over yet.
  bool pending() const { return !shared_->handed; }
  /// Waits for the read and hands it to `take` now instead, unless it was
  /// handed over already.
  void finishNow(const std::function<void(LoadedState)>& take);

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<LoadedState> read;
    /// Main thread only.
    bool handed = false;
    std::function<void(LoadedState)> loaded;
  };
  /// Hands what was read to `take`, once.
  static void handOver(Shared& shared, const std::function<void(LoadedState)>& take);

  std::shared_ptr<Shared> shared_;
  WorkerThreads thread_{"StateLoader", 1};  // last: its work is dropped first
};
