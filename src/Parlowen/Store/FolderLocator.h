#pragma once
// Where folders lie in git, asked off the main thread. git can take up to its
// time limit (a repository on a stalled mount, a HEAD that is a FIFO), and the
// window must answer meanwhile: a start, an adoption or a new project goes on
// with what the store already knows, and takes git's answer when it comes.
//
// Owner: SessionStore (one, among its parts); the answers it posts hold the
// records' owner weakly. Context: the main thread; git runs on the locator's own thread.

#include "base/WorkerThreads.h"
#include "review/Git.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class FolderProbe;
class SessionRecords;

class FolderLocator {
 public:
  /// Runs on the main thread with git's answer (or its fallback).
  using Answer = std::function<void(const RepoLocation&)>;

  /// Answers run only while `owner` lives; the files are read on `probe`.
  FolderLocator(SessionRecords& owner, FolderProbe& probe) : owner_(owner), probe_(probe) {}
  FolderLocator(const FolderLocator&) = delete;
  FolderLocator& operator=(const FolderLocator&) = delete;

  /// Asks git where `folder` lies on a worker thread; `answer` runs on the
  /// main loop if the owner still lives then. With `onFiles`, what the
  /// repository's files say is read beside git, on the FolderProbe,
  /// and handed to it; it may come after git's answer.
  void locate(const std::string& folder, Answer answer) { locate(folder, nullptr, std::move(answer)); }
  void locate(const std::string& folder, Answer onFiles, Answer answer);

  /// Lookups asked whose answers have not run yet.
  std::size_t pending() const { return pending_; }

 private:
  /// One at a time: adopting a host's sessions asks about every new folder
  /// while their replays are decoded, and more gits at once slowed that
  /// down. A hanging repository holds up the answers after it (up to git's
  /// time limit), not the records, which the files have filed meanwhile.
  static constexpr int threadCount = 1;

  SessionRecords& owner_;
  FolderProbe& probe_;
  WorkerThreads threads_{"FolderLocator", threadCount};
  std::size_t pending_ = 0;
};
