#include "base/FileBytes.h"

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Gives up after this many numbered copies rather than probe forever.
constexpr int maxCorruptCopies = 10000;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::filesystem::path corruptCopyName(const std::filesystem::path& file, int number) {
  std::string name = file.string() + ".corrupt";
  if (number > 0) name += "." + std::to_string(number);
  return name;
}

}  // namespace

namespace FileBytes {

ReadResult readWhole(const std::filesystem::path& file, std::string& bytes) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
  char buffer[65536];
  while (true) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count == 0) return ReadResult::read;
    if (count < 0) {
      if (errno == EINTR) continue;
      return ReadResult::failed;
    }
    bytes.append(buffer, static_cast<size_t>(count));
  }
}

// O_EXCL makes sure no earlier copy is ever replaced. The copy is flushed,
// since the next save will replace the file it came from.
std::optional<std::filesystem::path> keepCorruptCopy(const std::filesystem::path& file, std::string_view bytes) {
  for (int number = 0; number < maxCorruptCopies; ++number) {
    std::filesystem::path copy = corruptCopyName(file, number);
    UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0) return copy;
    fd.reset();
    ::unlink(copy.c_str());
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace FileBytes
