#include "base/ChildProcess.h"

#include "base/Spawn.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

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

std::optional<Child> spawn(const std::vector<std::string>& args, int outputFd) {
  Spawn::Options options;
  options.standardOutput = outputFd;
  options.ownProcessGroup = true;  // so a time limit ends the child with all it started
  try {
    return std::optional<Child>(std::in_place, Spawn::start(args, options));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads `fd` to its end into `out`, or into `onOutput` when given; false
// when the deadline passed first, reading failed, or more than `limit` bytes
// came.
bool readAll(int fd, std::string& out, Clock::time_point deadline, std::size_t limit, const OutputSink& onOutput) {
  std::size_t total = 0;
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
    total += static_cast<std::size_t>(n);
    if (total > limit) return false;
    if (onOutput) onOutput(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    else out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Limits& limits, const OutputSink& onOutput) {
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return {};
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  std::optional<Child> child = spawn(argv, writeEnd.get());
  writeEnd.reset();
  if (!child) return {};
  Result result;
  if (!readAll(readEnd.get(), result.output, deadline, limits.outputLimit, onOutput)) return {};
  std::optional<int> status = child->wait(deadline);
  if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
  return result;
}

}  // namespace ChildProcess
