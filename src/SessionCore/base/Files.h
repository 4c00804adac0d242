#pragma once
// Reading and writing whole files, and making private folders. Every
// descriptor is opened close-on-exec. Readers open without blocking and take
// only regular files, up to a size limit, so a FIFO, a device or an endless
// file put where a data file belongs can neither stall nor exhaust the
// caller. Stateless; blocks the calling thread on disk I/O only; any thread.

#include "base/UniqueFd.h"

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Files {

/// Whether a symbolic link at the path itself is followed or refused.
enum class Links { follow, refuse };

/// A regular file opened for reading, with what fstat said of it.
struct OpenedFile {
  UniqueFd fd;
  struct stat info {};
};

/// Opens `path` read-only, non-blocking and close-on-exec, and keeps it only
/// when it is a regular file. Absent otherwise; `missing`, when given, tells
/// whether nothing was at the path.
std::optional<OpenedFile> openRegular(const std::filesystem::path& path, Links links = Links::follow,
                                      bool* missing = nullptr);

/// The rest of `file`'s content; absent when the file was larger than
/// `limit` bytes when opened, grew past it, or cannot be read.
std::optional<std::string> read(OpenedFile& file, std::size_t limit);

/// The whole content of the regular file at `path`; absent when it is no
/// regular file, holds more than `limit` bytes, or cannot be read. `missing`
/// as for openRegular.
std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit, Links links = Links::follow,
                                bool* missing = nullptr);

/// Writes all of `bytes` to `fd`, going on after short writes and
/// interruptions. False (errno set) when a write fails.
bool writeAll(int fd, std::string_view bytes);

/// Creates `folder` and every missing parent with mode 0700; existing folders
/// are accepted as they are. Throws std::system_error naming the path that
/// could not be made, or that is there but no folder.
void createFolders(const std::filesystem::path& folder);

/// Whether `path` is a folder itself, not a link to one (nor anything else).
bool isRealFolder(const std::filesystem::path& path);

}  // namespace Files
