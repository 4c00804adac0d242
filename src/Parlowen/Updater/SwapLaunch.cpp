/*
 * Builds the environment as the posix_spawn launcher does, but starts the script through
 * Spawn::start in its own session with that environment. A std::system_error from the start
 * becomes its errno text.
 */
#include "Updater/SwapLaunch.h"

#include "base/Spawn.h"
#include "update/UpdatePackage.h"

#include <cstring>
#include <system_error>

extern char** environ;

namespace {

// Matches "NAME=" entries of exactly `name`, so "PATHX=1" is not PATH.
bool named(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

namespace SwapLaunch {

std::vector<std::string> environment(const std::vector<std::string>& appEnvironment) {
  const std::string_view appPath = UpdatePackage::appPathVariable;
  std::vector<std::string> out;
  for (const std::string& entry : appEnvironment) {
    if (named(entry, "DESKTOP_STARTUP_ID") || named(entry, "XDG_ACTIVATION_TOKEN") || named(entry, appPath)) continue;
    if (named(entry, "PATH")) {
      // Drops "PATH" and keeps "=value", moving the app's search path under the app-path name. The
      // script gets its fixed PATH last.
      out.push_back(std::string(appPath) + entry.substr(4));
      continue;
    }
    out.push_back(entry);
  }
  out.push_back("PATH=/usr/bin:/bin");
  return out;
}

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

std::optional<std::string> start(pid_t app, const std::filesystem::path& installed, const std::filesystem::path& staged,
                                 const std::filesystem::path& backup, const std::vector<std::string>& environment) {
  // "sh" fills $0 under sh -c, so the pid and the three paths arrive as $1 to $4 and the wait
  // seconds as $5.
  std::vector<std::string> argv = {"/bin/sh",
                                   "-c",
                                   std::string(UpdatePackage::swapScript),
                                   "sh",
                                   std::to_string(app),
                                   installed.string(),
                                   staged.string(),
                                   backup.string(),
                                   std::to_string(UpdatePackage::swapWaitSeconds)};
  Spawn::Options options;
  options.ownSession = true;
  options.environment = environment;
  try {
    Spawn::start(argv, options);
  } catch (const std::system_error& error) {
    // The error's code value is described with strerror, as an errno.
    return std::string(std::strerror(error.code().value()));
  }
  return std::nullopt;
}

}  // namespace SwapLaunch
