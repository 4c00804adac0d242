/*
 * Finds the running install folder from /proc/self/exe and judges whether a folder has the install
 * layout and can be written. It also picks a staging directory on the install's file system, so
 * the staged app can be renamed into place.
 */
#include "Updater/AppInstall.h"

#include "base/Files.h"
#include "base/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace fs = std::filesystem;

namespace {

// Names at the top of `folder`. A missing folder or a read error ends the listing early with the
// names gathered so far.
std::set<std::string> entryNames(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// The device of `path`, or of its nearest existing ancestor.
std::optional<dev_t> deviceOf(fs::path path) {
  // Climbs until stat succeeds, because the staging folder usually does not exist yet. It gives up
  // once the path is a bare root or empty.
  while (true) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return info.st_dev;
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

}  // namespace

namespace AppInstall {

std::optional<fs::path> runningFolder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // The kernel appends " (deleted)" to this link's target once the executable file has been
  // removed or replaced.
  if (error || exe.string().ends_with(" (deleted)")) return std::nullopt;
  if (exe.parent_path().filename() != "bin") return std::nullopt;
  return exe.parent_path().parent_path();
}

bool hasInstallLayout(const fs::path& folder) {
  const std::set<std::string> top = entryNames(folder);
  const std::set<std::string> allowed = {"bin", "share", "Info.json"};
  if (!top.contains("bin") || !top.contains("Info.json") || !Files::isRealFolder(folder / "bin")) return false;
  // Both are sorted sets, so std::includes checks that every top entry is allowed: {bin,
  // Info.json} passes, {bin, Info.json, lib} fails.
  if (!std::includes(allowed.begin(), allowed.end(), top.begin(), top.end())) return false;
  return entryNames(folder / "bin") == std::set<std::string>{"Parlowen", "parlowen-host"};
}

bool canInstall(const std::optional<fs::path>& folder, const std::optional<std::string>& publicKey) {
  if (!publicKey || publicKey->empty() || !folder) return false;
  if (!hasInstallLayout(*folder)) return false;
  // The parent must be writable too, because renaming the install folder itself changes the
  // parent's entries.
  return ::access(folder->c_str(), W_OK) == 0 && ::access(folder->parent_path().c_str(), W_OK) == 0;
}

fs::path dataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is ignored.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  return Paths::home() / ".local" / "share";
}

fs::path updateDirectory(const fs::path& folder, const std::optional<std::string>& id, const fs::path& dataHome) {
  // The identifier names a folder: one plain component, or the default.
  const bool usable = id && !id->empty() && *id != "." && *id != ".." && id->find('/') == std::string::npos &&
                      id->find('\0') == std::string::npos;
  const std::string name = usable ? *id : "Parlowen";
  fs::path preferred = dataHome / name / "Update";
  auto installDevice = deviceOf(folder);
  // Example: an install at /opt/Parlowen, with the data home on another device, falls back to
  // /opt/.Parlowen-update. An install whose device cannot be found also falls back.
  if (installDevice && deviceOf(preferred) == installDevice) return preferred;
  return folder.parent_path() / ".Parlowen-update";
}

}  // namespace AppInstall
