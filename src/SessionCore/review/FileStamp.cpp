/*
 * Builds stamps from the file system's stat records: stampOf turns one record into a FileStamp,
 * FileStamp::of stamps only a regular file, and PathStamps::of stamps each path in order, adding a
 * second stamp for a symbolic link's target.
 */
#include "review/FileStamp.h"

#include <sys/stat.h>

namespace {

FileStamp stampOf(const struct stat& info) {
  const auto nanoseconds = [](const struct timespec& time) {
    // Seconds and nanoseconds become one count, so 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  return FileStamp{static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint32_t>(info.st_mode),
                   static_cast<std::int64_t>(info.st_size),
                   nanoseconds(info.st_mtim),
                   nanoseconds(info.st_ctim)};
}

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return stampOf(info);
}

PathStamps PathStamps::of(std::vector<std::string> paths) {
  PathStamps out{std::move(paths), {}};
  for (const std::string& path : out.paths) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      // A path that cannot be read still adds an absent stamp, so a file appearing there later
      // makes two passes differ.
      out.stamps.emplace_back();
      continue;
    }
    out.stamps.emplace_back(stampOf(info));
    if (!S_ISLNK(info.st_mode)) continue;
    // A link's own stamp changes when it is made again, not when what it
    // leads to is written.
    struct stat target {};
    // A link thus gives two stamps, the second absent when its target is gone.
    out.stamps.push_back(::stat(path.c_str(), &target) == 0 ? std::optional(stampOf(target)) : std::nullopt);
  }
  return out;
}
