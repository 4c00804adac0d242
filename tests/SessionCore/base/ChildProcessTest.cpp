// Test label: base
// The bounds every helper program runs under: a child that spins or
// allocates without end is stopped by the system, and so is a process it
// started that left its process group, which the time limit's kill misses.
#include "base/ChildProcess.h"

#include "GitRepo.h"
#include "TempDir.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far past the bounds the rows set, so that reaching it shows a bound missed.
constexpr auto longTimeout = 60s;

TEST(ChildProcess, AChildSpinningPastItsProcessorTimeIsStopped) {
  const auto started = Clock::now();
  const ChildProcess::Result result =
      ChildProcess::run({"/bin/sh", "-c", "while :; do :; done"}, {.timeout = longTimeout, .processorTime = 1s});
  EXPECT_LT(Clock::now() - started, 20s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.overProcessorTime);
  EXPECT_FALSE(result.exitCode);
}

TEST(ChildProcess, AProcessLeavingTheChildsGroupKeepsItsProcessorBound) {
  const TempDir temp;
  const std::string pidFile = (temp.path() / "pid").string();
  // The spinner leads a session of its own, outside the group the time
  // limit kills, and the child ends at once.
  const ChildProcess::Result result =
      ChildProcess::run({"/bin/sh", "-c", "setsid /bin/sh -c 'echo $$ > " + pidFile + "; while :; do :; done' & wait"},
                        {.timeout = longTimeout, .processorTime = 1s});
  ASSERT_TRUE(result.succeeded());
  std::string written;
  ASSERT_TRUE(waitUntil([&] { return !(written = readFile(pidFile)).empty(); }, 10s));
  const pid_t spinner = std::stoi(written);
  const bool stopped = waitUntil([&] { return !processExists(spinner); }, 20s);
  EXPECT_TRUE(stopped);
  if (!stopped) ::kill(spinner, SIGKILL);
}

TEST(ChildProcess, AChildAllocatingPastItsMemoryIsStopped) {
  // git reads its attributes file a line at a time: /dev/zero holds one
  // endless line. In a repository of the test's own: elsewhere (a build
  // folder outside a checkout) git stops at once, before it reads.
  TempDir dir;
  makeRepo(dir / "repo");
  const auto started = Clock::now();
  const ChildProcess::Result result = ChildProcess::run(
      {"/usr/bin/git", "-C", (dir / "repo").string(), "-c", "core.attributesFile=/dev/zero", "check-attr", "-a", "x"},
      {.timeout = longTimeout, .memory = 64 << 20}, nullptr, {.keepErrors = true});
  EXPECT_LT(Clock::now() - started, 20s);
  EXPECT_EQ(result.exitCode, 128);
  EXPECT_NE(result.errors.find("Out of memory"), std::string::npos) << result.errors;
}

// Descriptors handed to a child arrive as 3, 4, ... in the order given,
// whatever numbers they have here: also when one's number is another's
// place. The child gets no other of this process's descriptors.
TEST(ChildProcess, HandedDescriptorsArriveInOrderAndAlone) {
  std::array<int, 2> first{};
  std::array<int, 2> second{};
  ASSERT_EQ(::pipe(first.data()), 0);
  ASSERT_EQ(::pipe(second.data()), 0);
  ASSERT_EQ(::write(first[1], "first", 5), 5);
  ASSERT_EQ(::write(second[1], "second", 6), 6);
  ::close(first[1]);
  ::close(second[1]);
  // The first read end far up, the second at 3: placing the first there
  // would cover the second unless it was set aside.
  const int firstEnd = ::fcntl(first[0], F_DUPFD_CLOEXEC, 20);
  const int secondEnd = ::fcntl(second[0], F_DUPFD_CLOEXEC, 30);
  ::close(first[0]);
  ::close(second[0]);
  const int spare = ::fcntl(3, F_DUPFD_CLOEXEC, 40);  // whatever 3 is now
  ASSERT_EQ(::dup3(secondEnd, 3, O_CLOEXEC), 3);
  ::close(secondEnd);
  const ChildProcess::Result result =
      ChildProcess::run({"/bin/sh", "-c", "cat <&3; echo; cat <&4; echo; ls /proc/self/fd | wc -l"},
                        {.timeout = longTimeout}, nullptr, {.handedDescriptors = {firstEnd, 3}});
  if (spare >= 0) ::dup3(spare, 3, O_CLOEXEC);
  else ::close(3);
  if (spare >= 0) ::close(spare);
  ::close(firstEnd);
  // 0, 1, 2, 3, 4 and the one ls reads /proc/self/fd with.
  EXPECT_EQ(result.output, "first\nsecond\n6\n");
}

}  // namespace
