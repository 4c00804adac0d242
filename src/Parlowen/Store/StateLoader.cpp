#include "Store/StateLoader.h"

StateLoader::StateLoader(std::filesystem::path file, std::function<void(LoadedState)> loaded)
    : shared_(std::make_shared<Shared>()) {
  shared_->loaded = std::move(loaded);
  // What was read is kept in the shared part as well as handed back, so
  // that finishNow() finds it once the pool is drained.
  thread_.run(
      "state file read", std::weak_ptr<Shared>(shared_),
      [file = std::move(file), weak = std::weak_ptr<Shared>(shared_)] {
        LoadedState read = PersistedState::load(file);
        if (std::shared_ptr<Shared> shared = weak.lock()) {
          std::lock_guard lock(shared->mutex);
          shared->read = std::move(read);
        }
      },
      [](Shared& shared) {
        // A copy: the hand-over may end its receiver's interest in the loader.
        const std::function<void(LoadedState)> loaded = shared.loaded;
        handOver(shared, loaded);
      });
}

void StateLoader::finishNow(const std::function<void(LoadedState)>& take) {
  thread_.drain();
  handOver(*shared_, take);
}

void StateLoader::handOver(Shared& shared, const std::function<void(LoadedState)>& take) {
  std::optional<LoadedState> read;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.handed || !shared.read) return;
    read = std::move(shared.read);
    shared.read.reset();
  }
  shared.handed = true;
  if (take) take(std::move(*read));
}
