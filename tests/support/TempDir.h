#pragma once
// A temporary folder for one test, removed with everything in it when the
// object goes. Short paths under /tmp, since socket paths are limited.
//
// A test process killed outright (a time-out, a crash) removes nothing: each
// folder has a lock file beside it (/tmp/pw-XXXXXX.lock), which appears
// already locked and stays locked while the process that made the folder
// (or a fork of it) lives. removeLeftBehind() removes the folders whose
// lock nobody holds: taking the lock is the one step that decides, and
// holding it keeps the owner from coming back meanwhile.

#include "base/UniqueFd.h"

#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  /// Removes the folders of test processes that ended without removing
  /// theirs, and their locks; a folder that has a file system mounted in it
  /// is left (its server may not answer). Every test program calls it as it
  /// starts.
  static void removeLeftBehind();

 private:
  std::filesystem::path path_;
  UniqueFd lock_;
};

/// Writes `text` to `path`, creating missing parent folders.
void writeFile(const std::filesystem::path& path, const std::string& text);
/// The whole content of `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
