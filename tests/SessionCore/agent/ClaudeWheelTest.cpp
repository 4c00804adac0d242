// Test label: agent
#include "agent/ClaudeWheel.h"

#include <gtest/gtest.h>

#include <vector>

// Steps single reports and reads the speed, which the public call hides.
struct ClaudeWheelProbe {
  static int report(ClaudeWheel& wheel, int direction, double atMs) { return wheel.report(direction, atMs); }
  static double mult(const ClaudeWheel& wheel) { return wheel.mult_; }
  static int direction(const ClaudeWheel& wheel) { return wheel.direction_; }
};

namespace {

// Direction values passed to single reports.
constexpr int up = 1, down = -1;

struct Step {
  int direction;
  double atMs;
  int expected;
};

// Each step sends one report and checks how many lines that report scrolled.
void runSteps(ClaudeWheel& wheel, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i) + " at " + std::to_string(steps[i].atMs) + " ms");
    EXPECT_EQ(ClaudeWheelProbe::report(wheel, steps[i].direction, steps[i].atMs), steps[i].expected);
  }
}

TEST(ClaudeWheel, ReportsCoverTheLinesOwed) {
  ClaudeWheel wheel;
  // Ten lines owed are covered by seven reports, ending at multiplier 2.8. The stepped wheel shows
  // the same seven reports at one instant scrolling 1,1,1,1,2,2,2, which is 10 lines and the same
  // end state.
  EXPECT_EQ(wheel.reports(10, true, 100.0), (ClaudeWheel::Reports{7, 10}));
  EXPECT_DOUBLE_EQ(ClaudeWheelProbe::mult(wheel), 2.8);

  ClaudeWheel stepped;
  runSteps(stepped, {{up, 1e5, 1}, {up, 1e5, 1}, {up, 1e5, 1}, {up, 1e5, 1}, {up, 1e5, 2}, {up, 1e5, 2}, {up, 1e5, 2}});
  EXPECT_EQ(stepped, wheel);
}

TEST(ClaudeWheel, OneCallSendsAtMost64Reports) {
  ClaudeWheel wheel;
  // With 1000 lines owed, one call stops at 64 reports, which covered 331 lines.
  EXPECT_EQ(wheel.reports(1000, false, 5.0), (ClaudeWheel::Reports{64, 331}));
  EXPECT_DOUBLE_EQ(ClaudeWheelProbe::mult(wheel), 6.0);
}

TEST(ClaudeWheel, NothingOwedSendsNothingAndChangesNothing) {
  ClaudeWheel wheel;
  wheel.reports(3, true, 1.0);
  const ClaudeWheel before = wheel;
  // Zero or negative lines owed give {0, 0} and leave the wheel state exactly as before.
  EXPECT_EQ(wheel.reports(0, false, 1.01), (ClaudeWheel::Reports{0, 0}));
  EXPECT_EQ(wheel.reports(-5, false, 1.02), (ClaudeWheel::Reports{0, 0}));
  EXPECT_EQ(wheel, before);
}

TEST(ClaudeWheel, SteadyReportsSpeedUpAndAPauseResets) {
  ClaudeWheel wheel;
  // Reports 10 ms apart scroll 1 four times, then 2 three times, then 3. The 41 ms gap from 70 to
  // 111 drops the next report back to 1.
  runSteps(wheel, {{up, 0, 1},
                   {up, 10, 1},
                   {up, 20, 1},
                   {up, 30, 1},
                   {up, 40, 2},
                   {up, 50, 2},
                   {up, 60, 2},
                   {up, 70, 3},
                   {up, 111, 1},
                   {up, 121, 1}});
}

TEST(ClaudeWheel, AReversalIsHeldBackOnce) {
  for (double secondAt : {110.0, 1100.0}) {
    SCOPED_TRACE(secondAt);
    ClaudeWheel wheel;
    // The first down report scrolls 0 and the direction stays up. The next down, whether 10 ms or
    // 1000 ms later, scrolls 1, flips the direction and resets the multiplier to 1.0.
    runSteps(wheel, {{up, 0, 1}, {up, 10, 1}, {up, 20, 1}, {up, 30, 1}, {down, 100, 0}});
    EXPECT_EQ(ClaudeWheelProbe::direction(wheel), up);
    runSteps(wheel, {{down, secondAt, 1}});
    EXPECT_EQ(ClaudeWheelProbe::direction(wheel), down);
    EXPECT_DOUBLE_EQ(ClaudeWheelProbe::mult(wheel), 1.0);
  }
}

TEST(ClaudeWheel, AReversalCostsOneExtraReportWithinACall) {
  ClaudeWheel wheel;
  EXPECT_EQ(wheel.reports(3, true, 10.0), (ClaudeWheel::Reports{3, 3}));
  // Reversing inside a call needs 4 reports for 3 lines, because the first report is swallowed by
  // the held-back reversal.
  EXPECT_EQ(wheel.reports(3, false, 10.5), (ClaudeWheel::Reports{4, 3}));
}

TEST(ClaudeWheel, BouncingScrollsFastThenBurstsAndPausesEndIt) {
  ClaudeWheel wheel;
  // An up-down-up bounce within 60 ms counts as fast scrolling, so reports 10 ms apart jump to 4,
  // 7 and 10 lines.
  runSteps(wheel, {{up, 0, 1}, {down, 50, 0}, {up, 60, 4}, {up, 70, 7}, {up, 80, 10}});

  ClaudeWheel burst;
  runSteps(burst, {{up, 0, 1}, {down, 50, 0}, {up, 60, 4}});
  EXPECT_DOUBLE_EQ(ClaudeWheelProbe::mult(burst), 4.0);
  // Reports 1 ms apart after the bounce drop to 1 line each and leave the multiplier at 1.3.
  runSteps(burst, {{up, 61, 1}, {up, 62, 1}, {up, 63, 1}, {up, 64, 1}, {up, 65, 1}});
  EXPECT_DOUBLE_EQ(ClaudeWheelProbe::mult(burst), 1.3);
  runSteps(burst, {{up, 70, 1}});  // the slow rule again: a burst no longer counts as fast

  ClaudeWheel paused;
  // A 1600 ms pause ends bounce mode, so reports return to single lines.
  runSteps(paused, {{up, 0, 1}, {down, 50, 0}, {up, 60, 4}, {up, 1660, 1}, {up, 1670, 1}});
  EXPECT_DOUBLE_EQ(ClaudeWheelProbe::mult(paused), 1.3);
}

TEST(ClaudeWheel, APauseWhileBouncingStillHoldsAReversalBack) {
  ClaudeWheel wheel;
  // Even after a pause ends the bounce, the next reversal is held back once before the direction
  // flips to down.
  runSteps(wheel, {{up, 0, 1}, {down, 50, 0}, {up, 60, 4}, {down, 1700, 0}, {down, 1710, 1}});
  EXPECT_EQ(ClaudeWheelProbe::direction(wheel), down);
}

}  // namespace
