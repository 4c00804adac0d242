// Test label: store
#include "Store/MainLoopClock.h"

#include "MainLoop.h"
#include "Spans.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

// The tasks are only queued here, so `ran` stays empty until the main loop turns; the expectations
// below then check which of them ran.
TEST(MainLoopClockTest, TasksRunOnALaterTurnOfTheLoopAndCanBeCancelled) {
  MainLoopClock clock;
  std::vector<std::string> ran;
  clock.after(Seconds(0), [&] { ran.push_back("next turn"); });
  sigc::connection cancelled = clock.after(Seconds(0), [&] { ran.push_back("cancelled"); });
  clock.after(Seconds(0.05), [&] { ran.push_back("later"); });
  // The throwing task runs on the same turn as the others, so the later expectations pass only if
  // its exception stops neither them nor the loop.
  clock.after(Seconds(0), [] { throw std::runtime_error("stays in the task"); });
  EXPECT_TRUE(ran.empty()) << "never inline";
  cancelled.disconnect();

  // Two entries are expected: the zero-delay task and the one due after 0.05 s, while the
  // disconnected task never adds one.
  ASSERT_TRUE(runMainLoopUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"next turn", "later"}));
  // The loop runs on a while longer so that a cancelled task firing late would show up as a third
  // entry.
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(ran.size(), 2u);

  // The clock's reading in Unix seconds must match the system clock to within 1 s.
  const double now = Dates::unixSeconds(clock.now());
  const double system = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(now, system, 1.0);
}
