#include "base/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

extern char** environ;

namespace Spawn {

namespace {

// Owners of the spawn attributes and file actions.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void setStandardDescriptors(SpawnSetup& setup, const Options& options) {
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.standardOutput >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, options.standardOutput, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.standardError >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, options.standardError, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors this process holds without close-on-exec stay with it.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
}

std::vector<char*> pointers(const std::vector<std::string>& words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (const std::string& word : words) out.push_back(const_cast<char*>(word.c_str()));
  out.push_back(nullptr);
  return out;
}

// Default handling, whatever the calling thread blocks or this process ignores.
void setSignals(SpawnSetup& setup, const Options& options) {
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) {
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (options.ownSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attributes, flags);
}

}  // namespace

pid_t start(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::invalid_argument("no program given");
  SpawnSetup setup;
  setStandardDescriptors(setup, options);
  setSignals(setup, options);
  const std::vector<char*> words = pointers(argv);
  const std::vector<char*> variables = options.environment ? pointers(*options.environment) : std::vector<char*>();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, words[0], &setup.actions, &setup.attributes, words.data(),
                                options.environment ? variables.data() : environ);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + argv.front());
  return pid;
}

}  // namespace Spawn
