#include "base/FileBytes.h"

#include "base/Files.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Gives up after this many numbered copies rather than probe forever.
constexpr int maxCorruptCopies = 10000;

// A file of ours larger than this is none we wrote: kept, not read.
constexpr std::size_t largestOwnFile = 256 * 1024 * 1024;

std::filesystem::path corruptCopyName(const std::filesystem::path& file, int number) {
  std::string name = file.string() + ".corrupt";
  if (number > 0) name += "." + std::to_string(number);
  return name;
}

}  // namespace

namespace FileBytes {

ReadResult readWhole(const std::filesystem::path& file, std::string& bytes) {
  bool missing = false;
  std::optional<std::string> read = Files::read(file, largestOwnFile, Files::Links::follow, &missing);
  if (!read) return missing ? ReadResult::missing : ReadResult::failed;
  bytes.append(*read);
  return ReadResult::read;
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
    if (Files::writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0) return copy;
    fd.reset();
    ::unlink(copy.c_str());
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace FileBytes
