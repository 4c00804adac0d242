/*
 * Computes each path once, in a function-local static, on first use. The support folder comes from
 * the override variable or from the XDG data folder. Every other path joins a fixed name onto it
 * or onto the home folder. `lastComponent` never touches the disk.
 */
#include "base/Paths.h"

#include <glibmm/miscutils.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace Paths {
namespace {

fs::path computeSupportDir() {
  if (const char* override = std::getenv(supportDirVariable)) {
    // An empty value names the current folder, as an empty file path does.
    std::error_code error;
    // With the current folder at /tmp, a value of "run" gives /tmp/run. If either call fails, the
    // raw value is used as given.
    fs::path dir = *override == '\0' ? fs::current_path(error) : fs::absolute(override, error);
    return error ? fs::path(override) : dir;
  }
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME, such as "data", is not absolute, so it gives
  // ~/.local/share/Parlowen.
  fs::path dataHome = (xdg != nullptr && fs::path(xdg).is_absolute()) ? fs::path(xdg) : home() / ".local/share";
  return dataHome / "Parlowen";
}

}  // namespace

const fs::path& home() {
  static const fs::path value = Glib::get_home_dir();
  return value;
}

const fs::path& supportDir() {
  static const fs::path value = computeSupportDir();
  return value;
}

const std::string& socketPath() {
  static const std::string value = (supportDir() / "host.sock").string();
  return value;
}

const fs::path& stateFile() {
  static const fs::path value = supportDir() / "state.json";
  return value;
}

const fs::path& appLock() {
  static const fs::path value = supportDir() / "app.lock";
  return value;
}

const fs::path& usageFeed() {
  static const fs::path value = supportDir() / "statusline-feed.sh";
  return value;
}

const fs::path& rateLimits() {
  static const fs::path value = supportDir() / "rate-limits.json";
  return value;
}

const fs::path& agentSessionsDir() {
  static const fs::path value = home() / ".claude" / "sessions";
  return value;
}

const fs::path& claudeProjectsDir() {
  static const fs::path value = home() / ".claude" / "projects";
  return value;
}

const fs::path& claudeSettings() {
  static const fs::path value = home() / ".claude" / "settings.json";
  return value;
}

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are trimmed but one character is kept, so "a/b//" becomes "a/b" and "///"
  // becomes "/", the root.
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  // "a/b" gives "b"; "name", which has no slash, is returned whole.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace Paths
