#pragma once
// Writes an owner's files off the main thread, on a pool of one thread: a
// disk that is slow or stalled (a home on a network mount, a flush behind a
// large copy) then holds up only that thread, never the window. Writes run
// one at a time, in the order handed over; a write of a file not yet started
// is replaced by a newer one of the same file, in its place in the line (the
// file needs only its newest contents), and its outcome is never reported.
// Chores (removing leftovers, making a folder) run in line and are never
// replaced. finish() waits for all of it, so nothing handed over is lost at
// quit, and the destructor does too. Each outcome comes back to the main
// thread, in order.
//
// Owner: the owner of the files, as a member. Main thread only (but for its
// own thread).

#include "base/WorkerThreads.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class FileWriter {
 public:
  /// A write's outcome: nothing when the file was written, else why not.
  using Outcome = std::optional<std::string>;
  using Report = std::function<void(const Outcome&)>;

  /// `name` names the thread's pool in warnings; it must outlive the writer
  /// (a literal).
  explicit FileWriter(const char* name);
  /// Waits for the write under way and those queued; reports nothing more.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  /// Queues `write` as the next write of `file`, in place of one not yet
  /// started. What it throws is the outcome handed to `report`, on the main
  /// thread; `report` may be empty.
  void write(const std::filesystem::path& file, std::function<void()> write, Report report);

  /// Queues an atomic replacement of `file` by `contents` (AtomicFile).
  void replace(const std::filesystem::path& file, std::string contents, Report report);

  /// Queues `chore`, which nothing replaces; what it throws is logged only.
  void run(std::function<void()> chore);

  /// Blocks until everything handed over has ended, then reports the
  /// outcomes not yet reported.
  void finish();

  /// Reports the outcomes that have come back (the thread posts this after
  /// each write).
  void reportOutcomes();

 private:
  struct Shared;
  void queue(std::optional<std::filesystem::path> file, std::function<void()> work, Report report);

  std::shared_ptr<Shared> shared_;
  WorkerThreads thread_;  // last: drained before the rest goes
};
