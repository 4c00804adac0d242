/*
 * Runs a program to completion with stdin read from a scratch file holding `input` and stdout
 * written to another, then returns its exit code and output; the scratch folder goes away when
 * runProcess returns.
 */
#include "RunProcess.h"

#include "TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input, const std::string& workDir) {
  TempDir scratch;
  const std::string in = (scratch / "stdin").string();
  const std::string out = (scratch / "stdout").string();
  writeFile(in, input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  // Copied because posix_spawn takes non-const char pointers; the list ends with a null entry.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // args[0] is used as a path, not looked up in PATH.
  int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv.at(0));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A process ended by a signal reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out)};
}
