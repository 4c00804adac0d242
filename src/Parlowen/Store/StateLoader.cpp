#include "Store/StateLoader.h"

StateLoader::StateLoader(std::filesystem::path file, std::function<void(Read)> loaded)
    : shared_(std::make_shared<Shared>()) {
  shared_->loaded = std::move(loaded);
  // What was read is kept in the shared part as well as handed back, so
  // that finishNow() finds it once the pool is drained.
  thread_.run(
      "state file read", std::weak_ptr<Shared>(shared_),
      [file = std::move(file), weak = std::weak_ptr<Shared>(shared_)] {
        Read read{PersistedState::load(file), {}};
        // Here rather than on the main thread: with thousands of records,
        // copying them all costs a good part of a second.
        read.copies.reserve(read.loaded.state.sessions.size());
        for (const SessionRecord& record : read.loaded.state.sessions) {
          read.copies.push_back(std::make_shared<const SessionRecord>(record));
        }
        if (std::shared_ptr<Shared> shared = weak.lock()) {
          std::lock_guard lock(shared->mutex);
          shared->read = std::move(read);
        }
      },
      [](Shared& shared) {
        // A copy: the hand-over may end its receiver's interest in the loader.
        const std::function<void(Read)> loaded = shared.loaded;
        handOver(shared, loaded);
      });
}

void StateLoader::finishNow(const std::function<void(Read)>& take) {
  thread_.drain();
  handOver(*shared_, take);
}

void StateLoader::handOver(Shared& shared, const std::function<void(Read)>& take) {
  std::optional<Read> read;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.handed || !shared.read) return;
    read = std::move(shared.read);
    shared.read.reset();
  }
  shared.handed = true;
  if (take) take(std::move(*read));
}
