#include "App/FolderLockWatch.h"

#include "base/Files.h"
#include "base/MainLoopSources.h"

#include <exception>
#include <optional>

FolderLockWatch::FolderLockWatch(FileLock lock, std::function<void(const Loss&)> lost)
    : held_(std::make_shared<Held>(Held{std::move(lock)})), lost_(std::move(lost)) {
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
            [this](Alive&, const std::optional<Loss>& loss) {
              if (!loss) {
                checkLater();
              } else if (lost_) {
                lost_(*loss);
              }
            });
        return false;
      },
      checkMilliseconds);
}

std::optional<FolderLockWatch::Loss> FolderLockWatch::keep(Held& held) {
  if (held.lock.holdsPath()) return std::nullopt;
  try {
    // A support folder deleted whole is made again, as the saves would.
    Files::createFolders(held.lock.path().parent_path());
    std::optional<FileLock> fresh = FileLock::take(held.lock.path());
    if (!fresh) return Loss{true, ""};
    held.lock = std::move(*fresh);
    return std::nullopt;
  } catch (const std::exception& error) {
    // Nobody can hold it now, so nothing keeps a second app out: one that
    // starts on the folder would save over what this one saves.
    return Loss{false, error.what()};
  }
}
