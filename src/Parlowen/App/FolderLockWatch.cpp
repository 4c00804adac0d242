#include "App/FolderLockWatch.h"

#include "base/MainLoopSources.h"

#include <exception>
#include <optional>

FolderLockWatch::FolderLockWatch(FileLock lock, std::function<void()> takenElsewhere)
    : held_(std::make_shared<Held>(Held{std::move(lock)})), takenElsewhere_(std::move(takenElsewhere)) {
  checkLater();
}

void FolderLockWatch::checkLater() {
  // One check at a time: the next is timed from the answer, so checks of a
  // stalled folder never pile up.
  timer_ = MainLoopSources::timeout(
      "FolderLockWatch: check",
      [this] {
        thread_.run(
            "app lock check", std::weak_ptr<Alive>(alive_), [held = held_] { return keep(*held); },
            [this](Alive&, bool kept) {
              if (kept) {
                checkLater();
              } else if (takenElsewhere_) {
                takenElsewhere_();
              }
            });
        return false;
      },
      checkMilliseconds);
}

bool FolderLockWatch::keep(Held& held) {
  if (held.lock.holdsPath()) return true;
  try {
    std::optional<FileLock> fresh = FileLock::take(held.lock.path());
    if (!fresh) return false;
    held.lock = std::move(*fresh);
  } catch (const std::exception&) {
    // A folder the lock cannot be made in keeps nobody out either; the
    // saves tell the user what is wrong with it, and the next check tries
    // again.
  }
  return true;
}
