#include "Store/StateWriter.h"

#include "base/AtomicFile.h"
#include "records/StateFileEncoder.h"

#include <deque>
#include <exception>
#include <mutex>

struct StateWriter::Shared {
  struct Job {
    std::filesystem::path file;
    StateSnapshot snapshot;
  };

  explicit Shared(std::function<std::string(const std::string&)> artifactKey) : encoder(std::move(artifactKey)) {}

  std::mutex mutex;
  /// The write not yet started; guarded by `mutex`.
  std::optional<Job> queued;
  /// Outcomes not yet reported; guarded by `mutex`.
  std::deque<Outcome> outcomes;
  /// The writing thread's: one write at a time uses it.
  StateFileEncoder encoder;
  /// Main thread only.
  std::function<void(const Outcome&)> report;

  /// Hands `job` over; true when a write was already waiting, which takes it
  /// in place of its own.
  bool queue(Job job) {
    std::lock_guard lock(mutex);
    const bool waiting = queued.has_value();
    queued = std::move(job);
    return waiting;
  }

  /// Writes what is queued. On the writer's thread.
  void writeQueued() {
    Job job;
    {
      std::lock_guard lock(mutex);
      if (!queued) return;
      job = std::move(*queued);
      queued.reset();
    }
    Outcome outcome;
    try {
      AtomicFile::write(job.file, encoder.encode(job.snapshot).joined());
    } catch (const std::exception& error) {
      outcome = error.what();
    }
    std::lock_guard lock(mutex);
    outcomes.push_back(std::move(outcome));
  }

  void reportOutcomes() {
    std::deque<Outcome> arrived;
    {
      std::lock_guard lock(mutex);
      arrived.swap(outcomes);
    }
    for (const Outcome& outcome : arrived) {
      if (report) report(outcome);
    }
  }
};

StateWriter::StateWriter(std::function<void(const Outcome&)> report,
                         std::function<std::string(const std::string&)> artifactKey)
    : shared_(std::make_shared<Shared>(std::move(artifactKey))) {
  shared_->report = std::move(report);
}

StateWriter::~StateWriter() {
  shared_->report = nullptr;
  thread_.drain();
}

void StateWriter::write(std::filesystem::path file, StateSnapshot snapshot) {
  if (shared_->queue(Shared::Job{std::move(file), std::move(snapshot)})) return;
  // The work holds the shared part for the encoder and the queue; the
  // writer drains its thread before that part goes.
  thread_.run(
      "StateWriter saved", std::weak_ptr<Shared>(shared_), [shared = shared_] { shared->writeQueued(); },
      [](Shared& self) { self.reportOutcomes(); });
}

void StateWriter::finish() {
  thread_.drain();
  reportOutcomes();
}

void StateWriter::reportOutcomes() { shared_->reportOutcomes(); }
