#pragma once
// Every read of a session's or a project's folder the store needs (is it
// there, what the repository's files say, which branch it is on) runs here,
// off the main thread: a folder on a network mount that stopped answering
// blocks a stat or an open for as long as the stall lasts, and the window
// must answer meanwhile. The store goes on with what it knows and takes the
// answer when it comes. git itself runs on FolderLocator's thread.
//
// Owner: SessionStore (one, among its parts); the answers it posts hold the
// records' owner weakly. Context: ask from the main thread; the reads run on the probe's own
// threads, the answers on the main loop.

#include "base/WorkerThreads.h"

#include <cstddef>
#include <functional>
#include <memory>

class SessionRecords;

class FolderProbe {
 public:
  /// What to do with an answer, on the main thread.
  using Then = std::function<void()>;

  /// Answers run only while `owner` lives.
  explicit FolderProbe(SessionRecords& owner) : owner_(owner) {}
  FolderProbe(const FolderProbe&) = delete;
  FolderProbe& operator=(const FolderProbe&) = delete;

  /// Runs `read` on a probe thread; what it returns runs on the main loop,
  /// named `name`, if the owner still lives then.
  void read(const char* name, std::function<Then()> read);

  /// Reads asked whose answers have not run yet.
  std::size_t pending() const { return pending_; }

 private:
  /// A stalled folder holds its thread for the whole stall; the others
  /// still answer for folders elsewhere.
  static constexpr int threadCount = 4;

  SessionRecords& owner_;
  WorkerThreads threads_{"FolderProbe", threadCount};
  std::size_t pending_ = 0;
};
