/*
 * Hands each snapshot to the FileWriter as a job that encodes it and replaces the file atomically.
 * The encoder lives in one shared object behind its own lock, and each outcome goes back through
 * the report callback.
 */
#include "Store/StateWriter.h"

#include "base/AtomicFile.h"
#include "records/StateFileEncoder.h"

#include <mutex>

struct StateWriter::Encoder {
  explicit Encoder(std::function<std::string(const std::string&)> artifactKey) : encoder(std::move(artifactKey)) {}

  /// One write at a time uses it, on the writer's thread; the lock makes
  /// that so whatever thread ran the last one.
  std::mutex mutex;
  StateFileEncoder encoder;

  std::string encode(const StateSnapshot& snapshot) {
    std::lock_guard lock(mutex);
    return encoder.encode(snapshot).joined();
  }
};

StateWriter::StateWriter(std::function<void(const Outcome&)> report,
                         std::function<std::string(const std::string&)> artifactKey)
    : report_(std::move(report)), encoder_(std::make_shared<Encoder>(std::move(artifactKey))) {}

void StateWriter::write(std::filesystem::path file, StateSnapshot snapshot) {
  writer_.write(
      file,
      [encoder = encoder_, file, snapshot = std::move(snapshot)] {
        AtomicFile::write(file, encoder->encode(snapshot));
      },
      [this](const Outcome& outcome) {
        if (report_) report_(outcome);
      });
}

void StateWriter::finish() { writer_.finish(); }

void StateWriter::reportOutcomes() { writer_.reportOutcomes(); }
