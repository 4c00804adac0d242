#include "TempDir.h"

#include "LeftBehind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const fs::path folders = "/tmp";
constexpr std::string_view prefix = "pw-";
constexpr std::string_view lockSuffix = ".lock";

fs::path lockOf(const fs::path& folder) { return folder.string() + std::string(lockSuffix); }

std::runtime_error failure(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// An unnamed file, locked before it gets a name, so that no moment shows
// a lock file nobody holds for a folder still in use. Closed on exec: a
// program the test starts does not hold it.
UniqueFd heldLock() {
  UniqueFd lock(::open(folders.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!lock) throw failure("cannot make a lock file in " + folders.string());
  if (::flock(lock.get(), LOCK_EX) != 0) throw failure("cannot lock a new file");
  return lock;
}

// Whether a file system is mounted at or below `folder`.
bool holdsMount(const fs::path& folder) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string inside = folder.string() + "/";
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    if (point == folder.string() || point.starts_with(inside)) return true;
  }
  return false;
}

// Removes the folder of lock file `lock` when nobody holds the lock: its
// owner ended without removing it.
void removeIfLeft(const fs::path& lock) {
  const UniqueFd held(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!held || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Another sweep may have removed this file and a new test taken its name
  // before this one got the lock: only the file at the path counts.
  struct stat opened {};
  struct stat named {};
  if (::fstat(held.get(), &opened) != 0 || ::lstat(lock.c_str(), &named) != 0) return;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return;
  const fs::path folder = lock.string().substr(0, lock.string().size() - lockSuffix.size());
  if (holdsMount(folder)) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  ::unlink(lock.c_str());
}

}  // namespace

TempDir::TempDir() : lock_(heldLock()) {
  const std::string procLink = "/proc/self/fd/" + std::to_string(lock_.get());
  for (;;) {
    std::string pattern = (folders / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw failure("cannot make a folder in " + folders.string());
    // The lock's name follows the folder's: until it has one, a sweep
    // passes the folder by.
    if (::linkat(AT_FDCWD, procLink.c_str(), AT_FDCWD, lockOf(pattern).c_str(), AT_SYMLINK_FOLLOW) == 0) {
      path_ = pattern;
      return;
    }
    const int error = errno;
    ::rmdir(pattern.c_str());
    // A lock left for a folder a sweep has just removed: another name.
    if (error != EEXIST) {
      errno = error;
      throw failure("cannot name the lock of " + pattern);
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  ::unlink(lockOf(path_).c_str());
  LeftBehind::removed(path_);
}

void TempDir::removeLeftBehind() {
  DIR* listing = ::opendir(folders.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(prefix) && name.ends_with(lockSuffix)) removeIfLeft(folders / std::string(name));
  }
  ::closedir(listing);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
