#pragma once
// Git run the way the review benchmarks time it: the loader's own commands,
// started directly, their output read from a pipe and dropped, which is the
// least any reader of git's diff pays.

#include "review/GitCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace GitBench {

/// Runs git with `args`; the output when asked for, else read and dropped.
/// Setting up (keep) fails unless git succeeds; timed runs take any status.
inline std::string run(const std::vector<std::string>& args, bool keep = true) {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>("/usr/bin/git")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, "/usr/bin/git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) throw std::runtime_error("cannot start git");
  std::string out;
  std::array<char, 65536> buffer{};
  ssize_t n;
  while ((n = read(ends[0], buffer.data(), buffer.size())) > 0)
    if (keep) out.append(buffer.data(), static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || (keep && WEXITSTATUS(status) != 0)) throw std::runtime_error("git failed: " + args.back());
  return out;
}

/// The merge base of HEAD and `base` in `top`.
inline std::string mergeBase(const std::string& top, const std::string& base) {
  std::string commit = run({"-C", top, "merge-base", "HEAD", base});
  commit.erase(commit.find_last_not_of('\n') + 1);
  return commit;
}

/// The git commands ReviewDiff::load runs for a repository with no origin
/// and a local main, in its order, set up as the app sets them up.
inline void loadersCommands(const std::string& top, const std::string& mergeBase) {
  const auto read = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", top});
    setenv("GIT_ALLOW_PROTOCOL", "", 1);
    setenv("GIT_NO_REPLACE_OBJECTS", "1", 1);
    setenv("GIT_GRAFT_FILE", "/dev/null", 1);
    run(GitCommand::arguments(args), false);
  };
  // Where the repository keeps its files, and the settings the commands
  // that read the work tree run on.
  read({"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir"});
  read({"config", "-z", "--list", "--show-scope"});
  read({"rev-parse", "--verify", "--quiet", "HEAD"});
  for (const char* candidate : {"origin/HEAD", "origin/main", "origin/master", "main"})
    read({"rev-parse", "--verify", "--quiet", std::string(candidate) + "^{commit}"});
  read({"merge-base", "HEAD", "main"});
  read({"-c", "core.quotePath=false", "-c", "diff.autoRefreshIndex=false", "diff", "--no-color", "--no-relative",
        "--src-prefix=a/", "--dst-prefix=b/", "-M", mergeBase});
  read({"ls-files", "--others", "--exclude-standard", "-z"});
}

}  // namespace GitBench
