/*
 * Locates the app folder in an unpacked archive and checks it. Info.json identity comes first,
 * then the install layout. Last, both programs must be regular, owner-executable ELF files whose
 * identification and machine bytes equal the running program's.
 */
#include "Updater/StagedApp.h"

#include "Updater/AppInfo.h"
#include "Updater/AppInstall.h"
#include "base/Files.h"
#include "base/UniqueFd.h"
#include "update/AppVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* appName = "Parlowen";

// Only real folders are kept, as Files::isRealFolder judges. Sorting whole paths under one parent
// sorts them by name.
std::vector<fs::path> foldersByName(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (Files::isRealFolder(it->path())) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The ELF identification (magic, class, byte order) and machine: the
// first 20 bytes, less the version and ABI bytes that may differ.
std::optional<std::array<unsigned char, 8>> elfKind(const char* path, int flags) {
  // A file that cannot be opened, is shorter than 20 bytes or lacks the ELF magic gives nothing.
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | flags));
  unsigned char header[20] = {};
  if (!fd || ::read(fd.get(), header, sizeof header) != static_cast<ssize_t>(sizeof header)) return std::nullopt;
  if (header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return std::nullopt;
  // Bytes 4 and 5 are class and byte order, and 18 and 19 the machine; the bytes between are left
  // out.
  return std::array<unsigned char, 8>{header[0], header[1], header[2],  header[3],
                                      header[4], header[5], header[18], header[19]};
}

bool isProgramForThisMachine(const fs::path& path) {
  struct stat info {};
  // lstat, so a link is refused instead of followed, and the owner's execute bit must be set.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) return false;
  // Read once and kept; if it cannot be read, no file ever matches.
  static const auto own = elfKind("/proc/self/exe", 0);  // a link to this program
  auto kind = elfKind(path.c_str(), O_NOFOLLOW);
  return kind && own && *kind == *own;
}

}  // namespace

namespace StagedApp {

std::optional<fs::path> locate(const fs::path& unpacked) {
  // The top-level folder wins over any found one level down.
  if (Files::isRealFolder(unpacked / appName)) return unpacked / appName;
  for (const fs::path& folder : foldersByName(unpacked)) {
    if (Files::isRealFolder(folder / appName)) return folder / appName;
  }
  return std::nullopt;
}

std::optional<std::string> problem(const fs::path& app, const std::string& version,
                                   const std::optional<std::string>& id) {
  const std::string notThisApp = "The downloaded app isn't Parlowen " + version + ".";
  auto info = Files::isRealFolder(app) ? AppInfo::read(app) : std::nullopt;
  auto wanted = AppVersion::parse(version);
  auto found = info ? AppVersion::parse(info->version) : std::nullopt;
  // Versions compare after parsing, so 1.2 and 1.2.0 match. Ids compare as optionals: two absent
  // ids match, one absent does not. Identity comes before completeness, so a different app gets
  // this message.
  if (!info || !wanted || !found || *wanted != *found || info->id != id) return notThisApp;
  // Once installed it must be able to update itself in turn.
  if (!AppInstall::hasInstallLayout(app) || !isProgramForThisMachine(app / "bin" / "Parlowen") ||
      !isProgramForThisMachine(app / "bin" / "parlowen-host")) {
    return "The downloaded app is incomplete.";
  }
  return std::nullopt;
}

}  // namespace StagedApp
