#include "base/FileWriter.h"

#include "base/AtomicFile.h"

#include <glib.h>

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

struct FileWriter::Shared {
  struct Job {
    /// The file a write replaces; none for a chore.
    std::optional<std::filesystem::path> file;
    std::function<void()> work;
    Report report;
  };
  struct Ended {
    Outcome outcome;
    Report report;
  };

  std::mutex mutex;
  /// Handed over, not yet started; guarded by `mutex`.
  std::deque<Job> queued;
  /// Ended, not yet reported; guarded by `mutex`.
  std::deque<Ended> ended;
  /// Main thread only: cleared when the writer goes.
  bool reporting = true;

  /// Hands `job` over; true when it took the place of a queued write of the
  /// same file, whose run then runs it.
  bool queue(Job job) {
    std::lock_guard lock(mutex);
    if (job.file) {
      for (Job& waiting : queued) {
        if (waiting.file == job.file) {
          waiting = std::move(job);
          return true;
        }
      }
    }
    queued.push_back(std::move(job));
    return false;
  }

  /// Runs the first job in line. On the writer's thread.
  void runNext() {
    Job job;
    {
      std::lock_guard lock(mutex);
      if (queued.empty()) return;
      job = std::move(queued.front());
      queued.pop_front();
    }
    Outcome outcome;
    try {
      job.work();
    } catch (const std::exception& error) {
      outcome = error.what();
    } catch (...) {
      outcome = "an unknown exception";
    }
    if (!job.file) {
      if (outcome) g_warning("A file chore failed: %s", outcome->c_str());
      return;
    }
    std::lock_guard lock(mutex);
    ended.push_back({std::move(outcome), std::move(job.report)});
  }

  void reportOutcomes() {
    std::deque<Ended> arrived;
    {
      std::lock_guard lock(mutex);
      arrived.swap(ended);
    }
    for (const Ended& one : arrived) {
      if (reporting && one.report) one.report(one.outcome);
    }
  }
};

FileWriter::FileWriter(const char* name) : shared_(std::make_shared<Shared>()), thread_(name, 1) {}

FileWriter::~FileWriter() {
  shared_->reporting = false;
  thread_.drain();
}

void FileWriter::write(const std::filesystem::path& file, std::function<void()> write, Report report) {
  queue(file, std::move(write), std::move(report));
}

void FileWriter::replace(const std::filesystem::path& file, std::string contents, Report report) {
  write(
      file, [file, contents = std::move(contents)] { AtomicFile::write(file, contents); }, std::move(report));
}

void FileWriter::run(std::function<void()> chore) { queue(std::nullopt, std::move(chore), nullptr); }

void FileWriter::queue(std::optional<std::filesystem::path> file, std::function<void()> work, Report report) {
  if (shared_->queue(Shared::Job{std::move(file), std::move(work), std::move(report)})) return;
  // The work holds the shared part for the queue; the writer drains its
  // thread before that part goes.
  thread_.run(
      "FileWriter wrote", std::weak_ptr<Shared>(shared_), [shared = shared_] { shared->runNext(); },
      [](Shared& self) { self.reportOutcomes(); });
}

void FileWriter::finish() {
  thread_.drain();
  reportOutcomes();
}

void FileWriter::reportOutcomes() { shared_->reportOutcomes(); }
