#include "Store/StateWriter.h"

#include "Store/WorkerPool.h"
#include "base/AtomicFile.h"
#include "records/StateFileEncoder.h"

#include <condition_variable>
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
  std::condition_variable changed;
  std::optional<Job> queued;
  bool writing = false;
  bool stopping = false;
  std::deque<Outcome> outcomes;
  /// The thread's own.
  StateFileEncoder encoder;
  /// Main thread only.
  std::function<void(const Outcome&)> report;

  void run(const std::weak_ptr<Shared>& self) {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return queued.has_value() || stopping; });
        if (!queued) return;
        job = std::move(*queued);
        queued.reset();
        writing = true;
      }
      Outcome outcome;
      try {
        AtomicFile::write(job.file, encoder.encode(job.snapshot).joined());
      } catch (const std::exception& error) {
        outcome = error.what();
      }
      {
        std::lock_guard lock(mutex);
        writing = false;
        outcomes.push_back(std::move(outcome));
      }
      changed.notify_all();
      postToMain("StateWriter saved", [self] {
        if (auto shared = self.lock()) shared->reportOutcomes();
      });
    }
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
  // The thread holds the shared part weakly for its posts and strongly while
  // it runs; the writer's destructor joins it.
  thread_ = std::thread([shared = shared_] { shared->run(shared); });
}

StateWriter::~StateWriter() {
  shared_->report = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  thread_.join();
}

void StateWriter::write(std::filesystem::path file, StateSnapshot snapshot) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queued = Shared::Job{std::move(file), std::move(snapshot)};
  }
  shared_->changed.notify_all();
}

void StateWriter::finish() {
  {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return !shared_->queued && !shared_->writing; });
  }
  reportOutcomes();
}

void StateWriter::reportOutcomes() { shared_->reportOutcomes(); }
