/*
 * Builds the swap script's environment and launches the script through posix_spawn. The command
 * line and environment are kept as strings, turned into null-terminated pointer arrays, and handed
 * to a child in a new session whose standard streams are /dev/null. The child is not waited for;
 * only a failure to spawn is reported.
 */
#include "Update/SwapLaunch.h"

#include "update/UpdatePackage.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstring>

extern char** environ;

namespace {

// True only for "NAME=..." entries of exactly `name`: "PATH=" matches "PATH", but "PATHX=1" and a
// bare "PATH" do not.
bool named(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

// posix_spawn's attributes and file actions, released when done.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The pointers point into the buffers of `words`, so `words` must outlive the result and stay
// unchanged. The trailing null ends the array as exec expects.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& word : words) out.push_back(word.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

namespace SwapLaunch {

std::vector<std::string> environment(const std::vector<std::string>& appEnvironment) {
  const std::string_view appPath = UpdatePackage::appPathVariable;
  std::vector<std::string> out;
  for (const std::string& entry : appEnvironment) {
    // A value already under the app-path name is dropped, so only the one rebuilt from PATH
    // reaches the script.
    if (named(entry, "DESKTOP_STARTUP_ID") || named(entry, "XDG_ACTIVATION_TOKEN") || named(entry, appPath)) continue;
    if (named(entry, "PATH")) {
      // substr(4) keeps "=value" after "PATH". So "PATH=/home/u/bin" passes on under the app-path
      // name with the same value, and the script's own PATH is added last.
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

std::optional<std::string> start(pid_t app, const std::filesystem::path& installed,
                                 const std::filesystem::path& staged, const std::filesystem::path& backup,
                                 const std::vector<std::string>& environment) {
  // Under sh -c the word after the script becomes $0. The script then sees the pid as $1, then
  // installed, staged and backup, and the wait seconds as $5.
  std::vector<std::string> argv = {"/bin/sh", "-c", std::string(UpdatePackage::swapScript), "sh",
                                   std::to_string(app), installed.string(), staged.string(), backup.string(),
                                   std::to_string(UpdatePackage::swapWaitSeconds)};
  std::vector<std::string> env = environment;
  auto args = pointers(argv);
  auto vars = pointers(env);

  SpawnSetup setup;
  // A new session detaches the script from the app's controlling terminal, so closing that
  // terminal does not end the swap.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  // args[0] is an absolute path, and posix_spawn does no PATH search. The child's pid is not kept.
  int error = posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(), vars.data());
  if (error != 0) return std::string(std::strerror(error));
  return std::nullopt;
}

}  // namespace SwapLaunch
