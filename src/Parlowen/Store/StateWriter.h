#pragma once
// Encodes and writes the state file off the main thread, through a
// FileWriter, so that a large file costs the main thread only the hand-over
// of a snapshot (whose unchanged records the thread's encoder knows). Writes
// run one at a time, in the order handed over; one not yet started is
// replaced by a newer one (the file needs only the newest state), and the
// thread finishes the write queued before the writer goes, so nothing handed
// over is lost at quit. Each write's outcome comes back to the main thread,
// in order.
//
// Owner: the session store, as a member. Main thread only (but for its own
// thread).

#include "base/FileWriter.h"
#include "records/StateSnapshotter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class StateWriter {
 public:
  /// A write's outcome: nothing when the file was replaced, else why not.
  using Outcome = FileWriter::Outcome;

  /// `report` gets each outcome on the main thread; `artifactKey` gives the
  /// key of an artifact link's title (see StateFileEncoder).
  StateWriter(std::function<void(const Outcome&)> report, std::function<std::string(const std::string&)> artifactKey);
  /// Waits for the write under way and the one queued; reports nothing more.
  ~StateWriter() = default;
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  /// Queues `snapshot` for `file` (atomically replaced), in place of any
  /// write not yet started. A number that cannot be written fails the write.
  void write(std::filesystem::path file, StateSnapshot snapshot);

  /// Blocks until every write handed over has ended, then reports the
  /// outcomes not yet reported.
  void finish();

  /// Reports the outcomes that have come back. The thread posts this to the
  /// main loop after each write.
  void reportOutcomes();

 private:
  struct Encoder;
  std::function<void(const Outcome&)> report_;
  std::shared_ptr<Encoder> encoder_;
  FileWriter writer_{"StateWriter"};  // last: drained before the rest goes
};
