#include "base/Spawn.h"

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

extern char** environ;

namespace Spawn {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (const std::string& word : words) out.push_back(const_cast<char*>(word.c_str()));
  out.push_back(nullptr);
  return out;
}

// Everything below runs in the child between its start and the exec: system
// calls only (no allocation, no locks another thread of the parent may
// hold). The child shares this process's memory until then (see start()),
// so it changes nothing in it either, and runs with every signal blocked
// until setSignals() has put back the default handling: a handler of ours
// must not run in it.

[[noreturn]] void fail(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// `fd` as the child's descriptor `target`, kept across exec.
void place(int fd, int target, int report) {
  if (fd == target) {
    if (::fcntl(fd, F_SETFD, 0) != 0) fail(report);
  } else if (::dup2(fd, target) < 0) {
    fail(report);
  }
}

void placeNullDevice(int target, int flags, int report) {
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) fail(report);
  place(fd, target, report);
}

void setStandardDescriptors(const Options& options, int report) {
  placeNullDevice(STDIN_FILENO, O_RDONLY, report);
  if (options.standardOutput >= 0) {
    place(options.standardOutput, STDOUT_FILENO, report);
  } else {
    placeNullDevice(STDOUT_FILENO, O_WRONLY, report);
  }
  if (options.standardError >= 0) {
    place(options.standardError, STDERR_FILENO, report);
  } else {
    placeNullDevice(STDERR_FILENO, O_WRONLY, report);
  }
  // Descriptors this process holds without close-on-exec stay with it; the
  // report's end closes with the exec too.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: each descriptor up to the limit.
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 65536) : 1024;
  for (int fd = STDERR_FILENO + 1; static_cast<rlim_t>(fd) < last; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The handed descriptors as 3, 4, ...: each first copied above every number
// it could meet, so that one placed never covers one still to be placed, nor
// the report's end (moved above them too; returned).
int placeHanded(const Options& options, int report) {
  const int count = static_cast<int>(options.handedDescriptors.size());
  if (count == 0) return report;
  const int first = STDERR_FILENO + 1;
  int highest = std::max(report, first + count);
  for (int fd : options.handedDescriptors) highest = std::max(highest, fd);
  const int movedReport = ::fcntl(report, F_DUPFD_CLOEXEC, highest + 1);
  if (movedReport < 0) fail(report);
  std::array<int, maxHandedDescriptors> copies{};
  for (int i = 0; i < count; ++i) {
    copies[static_cast<std::size_t>(i)] =
        ::fcntl(options.handedDescriptors[static_cast<std::size_t>(i)], F_DUPFD_CLOEXEC, highest + 1);
    if (copies[static_cast<std::size_t>(i)] < 0) fail(movedReport);
  }
  for (int i = 0; i < count; ++i)
    if (::dup2(copies[static_cast<std::size_t>(i)], first + i) < 0) fail(movedReport);
  return movedReport;
}

// `resource` bounded at `bound` (soft) and `hard`, or lower where this
// process is bounded lower already.
void bound(int resource, rlim_t soft, rlim_t hard, int report) {
  rlimit current{};
  if (::getrlimit(resource, &current) != 0) fail(report);
  const rlim_t max = std::min(current.rlim_max, hard);
  const rlimit wanted{std::min(std::min(current.rlim_cur, soft), max), max};
  if (::setrlimit(resource, &wanted) != 0) fail(report);
}

void setBounds(const Options& options, int report) {
  if (options.memoryBytes != 0) bound(RLIMIT_DATA, options.memoryBytes, options.memoryBytes, report);
  if (options.processorSeconds != 0)
    bound(RLIMIT_CPU, options.processorSeconds, rlim_t{options.processorSeconds} + 1, report);
}

// Default handling and an empty mask, whatever the starting thread blocked
// or this process handles or ignores.
void setSignals() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void becomeChild(char* const* argv, char* const* environment, const Options& options, pid_t parent,
                              int report) {
  if (!options.ownSession) {
    // Ended with this process, however it ends: killed, crashed or quit
    // while the child still runs (a git stuck on a stalled mount).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(report);
    // The parent may have ended before the signal was asked for.
    if (::getppid() != parent) ::_exit(127);
  }
  if (options.ownProcessGroup && ::setpgid(0, 0) != 0) fail(report);
  if (options.ownSession && ::setsid() < 0) fail(report);
  setSignals();
  setStandardDescriptors(options, report);
  report = placeHanded(options, report);
  setBounds(options, report);
  ::execve(argv[0], argv, environment);
  fail(report);
}

struct ChildStart {
  char* const* argv;
  char* const* environment;
  const Options* options;
  pid_t parent;
  int report;
};

int runChild(void* data) {
  const ChildStart& start = *static_cast<const ChildStart*>(data);
  becomeChild(start.argv, start.environment, *start.options, start.parent, start.report);
}

/// Blocks every signal on this thread for as long as it lives.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

/// Starts the child sharing this process's memory, this thread waiting
/// until it has exec'd or ended. A copied process (fork) would mark every
/// page of ours copy-on-write, and each page written afterwards would fault
/// once: for an app holding a large store, a git run cost the next pass
/// over its records a fault per page.
pid_t startSharingMemory(ChildStart& start) {
  constexpr std::size_t stackSize = 64 * 1024;
  std::vector<char> stack(stackSize);
  const AllSignalsBlocked blocked;
  return ::clone(runChild, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
}

}  // namespace

pid_t start(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::invalid_argument("no program given");
  if (options.handedDescriptors.size() > maxHandedDescriptors)
    throw std::invalid_argument("more descriptors handed than a child takes");
  const std::vector<char*> words = pointers(argv);
  const std::vector<char*> variables = options.environment ? pointers(*options.environment) : std::vector<char*>();
  char* const* environment = options.environment ? variables.data() : environ;
  // The child writes why it could not run the program here; a successful
  // exec closes it unwritten.
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  UniqueFd reportRead(ends[0]);
  UniqueFd reportWrite(ends[1]);
  ChildStart child{words.data(), environment, &options, ::getpid(), reportWrite.get()};
  const pid_t pid = startSharingMemory(child);
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "cannot start " + argv.front());
  reportWrite.reset();
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(reportRead.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof error)) return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  throw std::system_error(error, std::generic_category(), "cannot start " + argv.front());
}

}  // namespace Spawn
