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
#include <string_view>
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

// This process's environment with `options`' settings ("NAME=value") in
// place of the entries of the same names, and without the withheld ones.
std::vector<std::string> environmentWith(const Options& options) {
  const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  const auto& settings = options.environment;
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view current(*entry);
    const bool replaced = std::any_of(settings.begin(), settings.end(),
                                      [&](const std::string& setting) { return nameOf(setting) == nameOf(current); });
    const bool withheld =
        std::find(options.withheld.begin(), options.withheld.end(), nameOf(current)) != options.withheld.end();
    if (!replaced && !withheld) out.emplace_back(current);
  }
  out.insert(out.end(), settings.begin(), settings.end());
  return out;
}

unsigned processorSeconds(const Limits& limits) {
  if (limits.processorTime.count() > 0) return static_cast<unsigned>(limits.processorTime.count());
  const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.timeout).count();
  return static_cast<unsigned>(std::max<long long>(1, seconds) * processors);
}

std::optional<Child> spawn(const std::vector<std::string>& args, int outputFd, int errorFd, const Limits& limits,
                           const Options& options) {
  Spawn::Options spawnOptions;
  spawnOptions.memoryBytes = limits.memory;
  spawnOptions.processorSeconds = processorSeconds(limits);
  spawnOptions.standardOutput = outputFd;
  spawnOptions.standardError = errorFd;
  spawnOptions.handedDescriptors = options.handedDescriptors;
  spawnOptions.ownProcessGroup = true;  // so a time limit ends the child with all it started
  if (!options.environment.empty() || !options.withheld.empty()) spawnOptions.environment = environmentWith(options);
  try {
    return std::optional<Child>(std::in_place, Spawn::start(args, spawnOptions));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Where a child's two pipes go while they are read.
struct Readers {
  int output = -1;
  int errors = -1;  // -1: not kept
  std::size_t limit = 0;
  const OutputSink* onOutput = nullptr;
};

// Appends what `fd` has to `kept`, of which only the last keptErrorBytes
// stay; false at its end or on a failed read.
bool keepEnd(int fd, std::string& kept) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  kept.append(buffer.data(), static_cast<std::size_t>(n));
  if (kept.size() > 2 * keptErrorBytes) kept.erase(0, kept.size() - keptErrorBytes);
  return true;
}

// Reads the output to its end into `result.output`, or into the sink when
// given, and the errors (when kept) to their end; false when the deadline
// passed first, reading failed, or more than the limit came.
bool readAll(const Readers& from, Result& result, Clock::time_point deadline) {
  std::size_t total = 0;
  std::array<char, 65536> buffer{};
  std::array<pollfd, 2> ready{pollfd{from.output, POLLIN, 0}, pollfd{from.errors, POLLIN, 0}};
  while (ready[0].fd >= 0 || ready[1].fd >= 0) {
    auto left = until(deadline);
    if (left.count() <= 0) return false;
    // poll() skips a negative descriptor: a pipe already at its end.
    int polled = ::poll(ready.data(), ready.size(), pollTimeout(left));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    if (ready[1].revents != 0 && !keepEnd(ready[1].fd, result.errors)) ready[1].fd = -1;
    if (ready[0].revents == 0) continue;
    ssize_t n = ::read(ready[0].fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) {
      ready[0].fd = -1;
      continue;
    }
    total += static_cast<std::size_t>(n);
    if (total > from.limit) return false;
    if (*from.onOutput) (*from.onOutput)(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    else result.output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (result.errors.size() > keptErrorBytes) result.errors.erase(0, result.errors.size() - keptErrorBytes);
  return true;
}

// A pipe whose ends close on exec.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return false;
  readEnd = UniqueFd(ends[0]);
  writeEnd = UniqueFd(ends[1]);
  return true;
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Limits& limits, const OutputSink& onOutput,
           const Options& options) {
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  UniqueFd readEnd, writeEnd, errorReadEnd, errorWriteEnd;
  if (!makePipe(readEnd, writeEnd)) return {};
  if (options.keepErrors && !makePipe(errorReadEnd, errorWriteEnd)) return {};
  std::optional<Child> child =
      spawn(argv, writeEnd.get(), options.keepErrors ? errorWriteEnd.get() : -1, limits, options);
  writeEnd.reset();
  errorWriteEnd.reset();
  if (!child) return {};
  Result result;
  const Readers readers{readEnd.get(), options.keepErrors ? errorReadEnd.get() : -1, limits.outputLimit, &onOutput};
  if (!readAll(readers, result, deadline)) {
    result.output.clear();
    result.timedOut = until(deadline).count() <= 0;
    return result;
  }
  std::optional<int> status = child->wait(deadline);
  if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
  if (status && WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  result.overProcessorTime = result.signal == SIGXCPU;
  result.timedOut = !status;
  return result;
}

}  // namespace ChildProcess
