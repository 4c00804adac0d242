// Test label: base
// The bounds every helper program runs under: a child that spins or
// allocates without end is stopped by the system, and so is a process it
// started that left its process group, which the time limit's kill misses.
#include "base/ChildProcess.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far past the bounds the rows set, so that reaching it shows a bound missed.
constexpr auto longTimeout = 60s;

bool stillRuns(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && stat.find(") Z ") == std::string::npos;
}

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
  for (auto waited = 0ms; written.empty() && waited < 10s; waited += 10ms) {
    written = readFile(pidFile);
    if (written.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(written.empty());
  const pid_t spinner = std::stoi(written);
  bool stopped = false;
  for (auto waited = 0ms; !stopped && waited < 20s; waited += 10ms) {
    stopped = !stillRuns(spinner);
    if (!stopped) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(stopped);
  if (!stopped) ::kill(spinner, SIGKILL);
}

TEST(ChildProcess, AChildAllocatingPastItsMemoryIsStopped) {
  // git reads its attributes file a line at a time: /dev/zero holds one
  // endless line.
  const auto started = Clock::now();
  const ChildProcess::Result result =
      ChildProcess::run({"/usr/bin/git", "-c", "core.attributesFile=/dev/zero", "check-attr", "-a", "x"},
                        {.timeout = longTimeout, .memory = 64 << 20}, nullptr, {.keepErrors = true});
  EXPECT_LT(Clock::now() - started, 20s);
  EXPECT_EQ(result.exitCode, 128);
  EXPECT_NE(result.errors.find("Out of memory"), std::string::npos) << result.errors;
}

}  // namespace
