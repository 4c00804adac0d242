#pragma once
// What tells that a file may have changed without reading it, and the same
// for a list of paths taken in one pass. Plain values; `of` reads the file
// system, any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// Which file a path names, its kind, size, modification time and change
/// time. A program may put the modification time back after writing
/// (cp -p, rsync -t, touch -r); the change time it cannot.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;

  /// The stamp of the regular file at `path` (links not followed); absent
  /// for anything else.
  static std::optional<FileStamp> of(const std::filesystem::path& path);
};

/// The stamps of some paths, each taken as git would find it: the entry
/// itself, whatever its kind (a link, a FIFO, a device, a folder), and for a
/// link the entry it leads to as well; absent where there is none. Two
/// passes that find the same are equal: then nothing a reader of those paths
/// would see has changed, short of a write that keeps size and both times.
struct PathStamps {
  std::vector<std::string> paths;
  std::vector<std::optional<FileStamp>> stamps;

  bool operator==(const PathStamps&) const = default;

  /// The paths' stamps as they are now.
  static PathStamps of(std::vector<std::string> paths);
};
