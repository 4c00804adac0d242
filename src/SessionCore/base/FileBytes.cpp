/*
 * Reads a file whole within a size bound, and keeps numbered copies of a file's bytes. readWhole
 * first checks the size recorded when the file is opened, then reads it with the same limit. Both
 * keepCorruptCopy overloads hand keepCopy a callback that writes into the descriptor it opens.
 * keepCopy takes the first free name and removes its copy again if writing or flushing fails.
 */
#include "base/FileBytes.h"

#include "base/Files.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Gives up after this many numbered copies rather than probe forever.
constexpr int maxCorruptCopies = 10000;

// Number 0 gives "state.corrupt" and number 2 gives "state.corrupt.2" for a file named "state".
std::filesystem::path corruptCopyName(const std::filesystem::path& file, int number) {
  std::string name = file.string() + ".corrupt";
  if (number > 0) name += "." + std::to_string(number);
  return name;
}

}  // namespace

namespace FileBytes {

ReadResult readWhole(const std::filesystem::path& file, std::string& bytes, std::size_t limit) {
  bool missing = false;
  std::optional<Files::OpenedFile> opened = Files::openRegular(file, Files::Links::follow, &missing);
  if (!opened) return missing ? ReadResult::missing : ReadResult::failed;
  // Only a positive st_size is compared here; a size of zero is left to the limit passed to
  // Files::read.
  if (opened->info.st_size > 0 && static_cast<std::uintmax_t>(opened->info.st_size) > limit)
    return ReadResult::tooLarge;
  // The file is opened again by path, so a file removed since the first open also reports missing.
  std::optional<std::string> read = Files::read(file, limit, Files::Links::follow, &missing);
  if (!read) return missing ? ReadResult::missing : ReadResult::failed;
  // Earlier content of `bytes` stays in front.
  bytes.append(*read);
  return ReadResult::read;
}

// O_EXCL makes sure no earlier copy is ever replaced. The copy is flushed,
// since the next save will replace the file it came from.
std::optional<std::filesystem::path> keepCopy(const std::filesystem::path& file,
                                              const std::function<bool(int fd)>& write) {
  for (int number = 0; number < maxCorruptCopies; ++number) {
    std::filesystem::path copy = corruptCopyName(file, number);
    UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
      // That number is taken by an earlier copy, so the next one is tried.
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (write(fd.get()) && ::fsync(fd.get()) == 0) return copy;
    // A copy that could not be written or flushed is closed and unlinked, so no partial copy keeps
    // a number.
    fd.reset();
    ::unlink(copy.c_str());
    return std::nullopt;
  }
  // Every one of maxCorruptCopies names is already taken.
  return std::nullopt;
}

std::optional<std::filesystem::path> keepCorruptCopy(const std::filesystem::path& file, std::string_view bytes) {
  return keepCopy(file, [&](int fd) { return Files::writeAll(fd, bytes); });
}

std::optional<std::filesystem::path> keepCorruptCopy(const std::filesystem::path& file) {
  std::optional<Files::OpenedFile> source = Files::openRegular(file);
  if (!source) return std::nullopt;
  // The callback uses `source` by reference; it runs inside keepCopy, while `source` is still
  // open.
  return keepCopy(file, [&](int fd) {
    // Copies in 1 MiB pieces, retrying reads cut short by a signal; a read of zero is the end of
    // the file.
    std::string piece(1024 * 1024, '\0');
    for (;;) {
      const ssize_t n = ::read(source->fd.get(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!Files::writeAll(fd, std::string_view(piece.data(), static_cast<std::size_t>(n)))) return false;
    }
  });
}

}  // namespace FileBytes
