#include "base/AtomicFile.h"

#include "base/Files.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

namespace AtomicFile {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// mkostemp's template: what it replaces with letters and digits.
constexpr std::string_view uniqueTail = "XXXXXX";
// Between the file's name and the unique tail: a temporary file's name says
// what it is, and no file of the user's is named so. The sweep takes only
// these; names of an older scheme (the file's name and six letters or
// digits alone) are left, as the user may have named a file that way.
constexpr std::string_view temporaryMark = ".being-written-by-parlowen.";
// Picking a new name after a sweep took the last one can only repeat while
// sweeps keep running; a few tries is plenty.
constexpr int createAttempts = 4;
// As the kernel allows when it follows links itself.
constexpr int maxLinkHops = 40;

std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Where a write of `file` lands: the file itself or, where it is a symbolic
// link (a settings file kept with the user's other dotfiles), what the link
// leads to, through every link of a chain. Replacing the link would cut the
// user's file off from every later save.
std::filesystem::path landingPlace(const std::filesystem::path& file) {
  std::filesystem::path path = file;
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : folderOf(path) / target;
  }
  errno = ELOOP;
  fail("cannot follow the links of", file);
}

std::string temporaryPrefix(const std::filesystem::path& file) {
  return "." + file.filename().string() + std::string(temporaryMark);
}

bool isTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + uniqueTail.size() || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Whether `path` still names the file open at `fd`.
bool stillNamed(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Removes the temporary file unless it was renamed into place (or is gone).
struct TemporaryFile {
  std::string path;
  bool keep = true;
  ~TemporaryFile() {
    if (!keep) ::unlink(path.c_str());
  }
};

// A new temporary file, locked for as long as it is written. A sweep may
// take the name between its creation and the lock; then another is made.
UniqueFd createLocked(TemporaryFile& temporary, const std::filesystem::path& file) {
  const std::filesystem::path folder = folderOf(file);
  const std::string pattern = (folder / (temporaryPrefix(file) + std::string(uniqueTail))).string();
  for (int attempt = 0; attempt < createAttempts; ++attempt) {
    temporary.path = pattern;
    UniqueFd fd(::mkostemp(temporary.path.data(), O_CLOEXEC));
    if (!fd) fail("cannot create a temporary file in", folder);
    temporary.keep = false;
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) fail("cannot lock", temporary.path);
    }
    if (stillNamed(fd.get(), temporary.path)) return fd;
    temporary.keep = true;  // swept away: the name is no longer ours
  }
  errno = EAGAIN;
  fail("cannot keep a temporary file in", folder);
}

// Removes the regular file at `path` unless a writer holds its lock.
bool removeIfUnheld(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  return stillNamed(fd.get(), path.string()) && ::unlink(path.c_str()) == 0;
}

// The rename itself lives in the folder; flushing the folder makes it last
// across a power loss. A failure here changes nothing the caller can act on.
void syncFolder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

void write(const std::filesystem::path& named, std::string_view contents, mode_t mode) {
  const std::filesystem::path file = landingPlace(named);
  // A link may lead to a device, a FIFO or a folder: none is replaced by a file.
  struct stat existing {};
  if (::lstat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    errno = EINVAL;
    fail("not a regular file:", file);
  }
  const std::filesystem::path folder = folderOf(file);
  Files::createFolders(folder);

  TemporaryFile temporary;
  UniqueFd fd = createLocked(temporary, file);
  if (!Files::writeAll(fd.get(), contents)) fail("cannot write", temporary.path);
  // Set before the rename, so no reader ever finds the file without its mode.
  if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) fail("cannot set the mode of", temporary.path);
  // Flush before the rename, or a crash could leave the new name on an empty file.
  if (::fsync(fd.get()) != 0) fail("cannot flush", temporary.path);
  // Renamed while still locked, so no sweep can take it first; the flush
  // above already reported what a close could.
  if (::rename(temporary.path.c_str(), file.c_str()) != 0) fail("cannot replace", file);
  temporary.keep = true;
  fd.reset();
  syncFolder(folder);
}

std::size_t removeLeftovers(const std::filesystem::path& named) {
  std::filesystem::path file;
  try {
    file = landingPlace(named);
  } catch (const std::system_error&) {
    return 0;
  }
  const std::string prefix = temporaryPrefix(file);
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folderOf(file), error), end; !error && entry != end;
       entry.increment(error)) {
    if (isTemporaryName(entry->path().filename().string(), prefix) && removeIfUnheld(entry->path())) ++removed;
  }
  return removed;
}

}  // namespace AtomicFile
