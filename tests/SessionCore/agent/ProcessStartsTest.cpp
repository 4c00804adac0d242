// Test label: agent
#include "agent/ProcessStarts.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the sleeper inherits this test's environment, including PATH.
extern char** environ;

namespace {

/// A `sleep` this test starts, ends and reaps.
class Sleeper {
 public:
  Sleeper() {
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    // posix_spawnp searches PATH for "sleep"; on failure pid_ stays -1, so the tests' pid checks
    // fail and end() does nothing.
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Sleeper() { end(); }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  pid_t pid() const { return pid_; }
  // Safe to call twice: reaped_ stops a second kill, which could otherwise hit a new process that
  // took the reaped pid.
  void end() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

/// Whether this kernel gives process descriptors (Linux 5.3 on, unless a
/// sandbox refuses the call); without them nothing is remembered.
bool haveProcessDescriptors() {
  // Opening a descriptor for the test's own process is the cheapest probe, and it closes again at
  // once.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Each read returns 1000 + pid, so a value shows which pid it came from, and count tallies the
// reads; the lambda holds `this`, so the CountedReads must outlive the ProcessStarts using it.
struct CountedReads {
  int count = 0;
  ProcessStarts::Read read() {
    return [this](std::int32_t pid) {
      ++count;
      return std::optional<double>(1000.0 + pid);
    };
  }
};

TEST(ProcessStarts, ALiveProcessIsReadOnceAndAgainOnlyAfterItEnded) {
  if (!haveProcessDescriptors()) GTEST_SKIP() << "no process descriptors here";
  Sleeper sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  CountedReads reads;
  ProcessStarts starts(reads.read());

  EXPECT_EQ(starts.of(sleeper.pid()), 1000.0 + sleeper.pid());
  starts.forgetEnded();
  EXPECT_EQ(starts.of(sleeper.pid()), 1000.0 + sleeper.pid());
  EXPECT_EQ(reads.count, 1) << "remembered while the process runs";
  EXPECT_EQ(starts.remembered(), 1u);

  sleeper.end();
  starts.forgetEnded();
  EXPECT_EQ(starts.remembered(), 0u) << "its pid may now name another process";
  // With nothing remembered, each of these two looks reads afresh, bringing the count from 1 to 3.
  starts.of(sleeper.pid());
  starts.of(sleeper.pid());
  EXPECT_EQ(reads.count, 3) << "a pid with no process is read at every look";
}

TEST(ProcessStarts, AProcessEndedButNotYetReapedIsForgotten) {
  if (!haveProcessDescriptors()) GTEST_SKIP() << "no process descriptors here";
  // A child that has exited and waits to be reaped keeps its pid, but it is
  // no longer the process whose start time was read.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child only waits in pause() until the SIGKILL below.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  CountedReads reads;
  ProcessStarts starts(reads.read());
  starts.of(child);
  EXPECT_EQ(starts.remembered(), 1u);
  ::kill(child, SIGKILL);
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  starts.forgetEnded();
  EXPECT_EQ(starts.remembered(), 0u);
  ::waitpid(child, nullptr, 0);
}

TEST(ProcessStarts, KeepsOnlyThePidsStillAskedFor) {
  if (!haveProcessDescriptors()) GTEST_SKIP() << "no process descriptors here";
  Sleeper first;
  Sleeper second;
  CountedReads reads;
  ProcessStarts starts(reads.read());
  starts.of(first.pid());
  starts.of(second.pid());
  EXPECT_EQ(starts.remembered(), 2u);
  // Only second's pid is kept; first's entry is dropped even though its process still runs.
  starts.keepOnly({second.pid()});
  EXPECT_EQ(starts.remembered(), 1u);
  starts.of(second.pid());
  EXPECT_EQ(reads.count, 2);
  starts.of(first.pid());
  EXPECT_EQ(reads.count, 3) << "forgotten, so read again";
}

}  // namespace
