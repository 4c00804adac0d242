/*
 * Provides lock files built on flock that never wait. take opens or creates the file and holds an
 * exclusive lock for as long as the returned FileLock keeps the descriptor. heldAt probes with a
 * shared lock and releases it at once. holdsPath tells whether the locked file is still the one
 * the path names.
 */
#include "base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

// flock without waiting; true when taken, false when held elsewhere.
bool lockNow(int fd, int kind, const std::filesystem::path& path) {
  while (::flock(fd, kind | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot lock " + path.string());
  }
  return true;
}

}  // namespace

std::optional<FileLock> FileLock::take(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  if (!lockNow(fd.get(), LOCK_EX, path)) return std::nullopt;
  return FileLock(path, std::move(fd));
}

bool FileLock::heldAt(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  try {
    // A shared lock is refused only while another descriptor holds an exclusive one.
    if (!lockNow(fd.get(), LOCK_SH, path)) return true;
  } catch (const std::system_error&) {
    return false;
  }
  ::flock(fd.get(), LOCK_UN);
  return false;
}

bool FileLock::holdsPath() const {
  struct stat held {};
  struct stat named {};
  // lstat compares the path itself, so a link now placed at the path does not count as the held
  // file.
  return ::fstat(fd_.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}
