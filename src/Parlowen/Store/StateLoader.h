#pragma once
// Reads and decodes the state file on a worker thread, so that a large file
// (tens of megabytes for thousands of sessions) never holds the window
// before its first frame; there too it makes the shared copies of the
// records the store keeps (RecordShares), which would cost the main thread
// a copy of every record. What was read comes back to the main thread on a
// later turn, once; finishNow() takes it at once instead, waiting for the
// read (the app is ending, and what the run changed must be saved with it).
// An ending store with nothing to save drops its loader instead: a read on
// a stalled disk may take minutes.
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
#include <vector>

class StateLoader {
 public:
  /// What was read, and shared copies of its records, in order.
  struct Read {
    LoadedState loaded;
    std::vector<std::shared_ptr<const SessionRecord>> copies;
  };

  /// Starts reading `file`; `loaded` gets what was read, on the main thread.
  StateLoader(std::filesystem::path file, std::function<void(Read)> loaded);

  /// Whether what was read has not been handed over yet.
  bool pending() const { return !shared_->handed; }
  /// Waits for the read and hands it to `take` now instead, unless it was
  /// handed over already.
  void finishNow(const std::function<void(Read)>& take);

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<Read> read;
    /// Main thread only.
    bool handed = false;
    std::function<void(Read)> loaded;
  };
  /// Hands what was read to `take`, once.
  static void handOver(Shared& shared, const std::function<void(Read)>& take);

  std::shared_ptr<Shared> shared_;
  WorkerThreads thread_{"StateLoader", 1};  // last: its work is dropped first
};
