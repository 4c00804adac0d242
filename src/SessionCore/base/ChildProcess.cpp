#include "base/ChildProcess.h"

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

extern char** environ;

namespace ChildProcess {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds for poll(), rounded up so the deadline has passed on return.
int pollTimeout(std::chrono::milliseconds left) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count() + 1, 60'000));
}

std::chrono::milliseconds until(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// A started child and the process group it leads. Unless it was reaped, the
// destructor kills the whole group and reaps the child; once reaped, its pid
// may belong to someone else and is never signalled again.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// The wait status once the child ended before `deadline`; absent otherwise.
  std::optional<int> wait(Clock::time_point deadline) {
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    while (true) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (done < 0 && errno != EINTR) return std::nullopt;
      auto left = until(deadline);
      if (left.count() <= 0) return std::nullopt;
      if (pidfd) {
        pollfd ready{pidfd.get(), POLLIN, 0};
        ::poll(&ready, 1, pollTimeout(left));
      } else {
        // Without process descriptors (old kernels), look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

 private:
  pid_t pid_;
};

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

std::optional<Child> spawn(const std::vector<std::string>& args, int outputFd) {
  if (args.empty()) return std::nullopt;
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own process group, so a time limit ends the child with all it
  // started; default signal handling, whatever the calling thread blocks or
  // ignores.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ) != 0) return std::nullopt;
  return std::optional<Child>(std::in_place, pid);
}

// Reads `fd` to its end; false when the deadline passed first, reading
// failed, or more than `limit` bytes came.
bool readAll(int fd, std::string& out, Clock::time_point deadline, std::size_t limit) {
  std::array<char, 65536> buffer{};
  while (true) {
    auto left = until(deadline);
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, pollTimeout(left));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > limit) return false;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Limits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return {};
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  std::optional<Child> child = spawn(argv, writeEnd.get());
  writeEnd.reset();
  if (!child) return {};
  Result result;
  if (!readAll(readEnd.get(), result.output, deadline, limits.outputLimit)) return {};
  std::optional<int> status = child->wait(deadline);
  if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
  return result;
}

}  // namespace ChildProcess
