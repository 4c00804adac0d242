#pragma once
// An exclusive flock on a file, held while the object lives: how a program
// says it is the one serving a folder (the host beside its socket, the app
// in the support folder). The lock belongs to the open file, not to its name:
// a file deleted or replaced under it leaves the holder locking nothing
// anyone can find, which holdsPath() tells. Move-only; any thread.

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>

class FileLock {
 public:
  /// Opens `path` (created 0600 when missing) and locks it without waiting.
  /// None when another open file description holds it; std::system_error
  /// when it cannot be opened or locked for another reason.
  static std::optional<FileLock> take(const std::filesystem::path& path);

  /// Whether a process holds the lock on the file at `path` now (asked with
  /// a shared lock, let go at once). False when there is no file there.
  static bool heldAt(const std::filesystem::path& path);

  /// Whether `path` still names the file this lock holds.
  bool holdsPath() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  FileLock(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  UniqueFd fd_;
};
