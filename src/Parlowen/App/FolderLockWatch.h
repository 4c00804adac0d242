#pragma once
// Keeps the app's lock on its support folder for the run. The lock belongs
// to the open file, not to its name: a lock file deleted or replaced under
// a running app keeps nobody out, and a second app would keep the sessions
// too. Every second, on a thread of its own (the folder may be on a disk
// that stalls), the watch checks that the lock file there is still the one
// it holds; when it is not, it takes the file there again if it is free.
// Otherwise `lost` runs, once, on the main thread, and the watch stops:
// another Parlowen holds the folder now, or the lock cannot be held at all
// (the path is a folder, a file this user cannot open, a link that leads
// nowhere), which keeps no second app out either.
//
// Owner: ParlowenApp, as a member, while it holds the lock. Main thread
// only (but for its thread).

#include "base/FileLock.h"
#include "base/ScopedConnection.h"
#include "base/WorkerThreads.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class FolderLockWatch {
 public:
  static constexpr unsigned checkMilliseconds = 1000;

  /// Why the folder is no longer this app's.
  struct Loss {
    /// Another Parlowen holds the lock; otherwise it cannot be held.
    bool takenElsewhere = false;
    /// Why it cannot be held (the system's error, with the path).
    std::string problem;
    bool operator==(const Loss&) const = default;
  };

  FolderLockWatch(FileLock lock, std::function<void(const Loss&)> lost);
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
  /// On the thread: none while the folder is still (or again) this app's.
  static std::optional<Loss> keep(Held& held);

  std::shared_ptr<Held> held_;
  std::function<void(const Loss&)> lost_;
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
  ScopedConnection timer_;
  WorkerThreads thread_{"FolderLockWatch", 1};  // last: its work is dropped first
};
