#pragma once
// Keeps the app's lock on its support folder for the run. The lock belongs
// to the open file, not to its name: a lock file deleted or replaced under
// a running app keeps nobody out, and a second app would keep the sessions
// too. Every second, on a thread of its own (the folder may be on a disk
// that stalls), the watch checks that the lock file there is still the one
// it holds; when it is not, it takes the file there again if it is free,
// else another Parlowen holds the folder now, and `takenElsewhere` runs,
// once, on the main thread; the watch then stops.
//
// Owner: ParlowenApp, as a member, while it holds the lock. Main thread
// only (but for its thread).

#include "base/FileLock.h"
#include "base/ScopedConnection.h"
#include "base/WorkerThreads.h"

#include <functional>
#include <memory>

class FolderLockWatch {
 public:
  static constexpr unsigned checkMilliseconds = 1000;

  FolderLockWatch(FileLock lock, std::function<void()> takenElsewhere);
  FolderLockWatch(const FolderLockWatch&) = delete;
  FolderLockWatch& operator=(const FolderLockWatch&) = delete;

 private:
  /// The lock, used by the check's thread alone once the watch has begun.
  struct Held {
    FileLock lock;
  };
  /// What the thread's answers are handed to, while the watch lives.
  struct Alive {};

  void checkLater();
  /// On the thread: whether the folder is still (or again) this app's.
  static bool keep(Held& held);

  std::shared_ptr<Held> held_;
  std::function<void()> takenElsewhere_;
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
  ScopedConnection timer_;
  WorkerThreads thread_{"FolderLockWatch", 1};  // last: its work is dropped first
};
