#include "base/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace Files {

namespace {

// The first read buffer: the file's own size and one byte to see it grow,
// never less than this, so files that report no size (/proc) take few reads.
constexpr std::size_t smallestBuffer = 4096;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// True when `path` is a folder, false when nothing is there; throws otherwise.
bool isFolder(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    fail("cannot inspect", path);
  }
  if (S_ISDIR(info.st_mode)) return true;
  errno = ENOTDIR;
  fail("not a folder:", path);
}

void createFolder(const std::filesystem::path& folder) {
  if (isFolder(folder)) return;
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  // Someone else may have made it meanwhile.
  if (errno != EEXIST || !isFolder(folder)) fail("cannot create folder", folder);
}

// Reads `fd` to its end into a buffer sized from `expected`; absent when it
// holds more than `limit` bytes or a read fails.
std::optional<std::string> readToEnd(int fd, std::size_t expected, std::size_t limit) {
  const std::size_t most = limit + 1;  // one byte over the limit tells it was passed
  std::string data(std::min(most, std::max(expected + 1, smallestBuffer)), '\0');
  std::size_t filled = 0;
  while (filled < most) {
    if (filled == data.size()) data.resize(std::min(most, data.size() * 2));
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) return std::nullopt;
  data.resize(filled);
  return data;
}

}  // namespace

std::optional<OpenedFile> openRegular(const std::filesystem::path& path, Links links, bool* missing) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
  OpenedFile file;
  file.fd.reset(::open(path.c_str(), flags));
  if (missing != nullptr) *missing = !file.fd && errno == ENOENT;
  if (!file.fd || ::fstat(file.fd.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) return std::nullopt;
  return file;
}

std::optional<std::string> read(OpenedFile& file, std::size_t limit) {
  const auto size = static_cast<std::size_t>(std::max<off_t>(file.info.st_size, 0));
  if (size > limit) return std::nullopt;
  return readToEnd(file.fd.get(), size, limit);
}

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit, Links links, bool* missing) {
  std::optional<OpenedFile> file = openRegular(path, links, missing);
  if (!file) return std::nullopt;
  return read(*file, limit);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void createFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    createFolder(partial);
  }
}

bool isRealFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::symlink_status(path, error));
}

}  // namespace Files
