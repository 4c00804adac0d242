// Test label: model
#include "Model/WheelGesture.h"

#include <gtest/gtest.h>

namespace {

// The trailing 20 works as pixels per line: linesOf(pixels(30, 0)) is 30 / 20 = 1.5.
WheelEvent pixels(double dy, double time) { return {dy, WheelEvent::Unit::pixels, time, 20}; }
WheelEvent notch(double dy, double time) { return {dy, WheelEvent::Unit::notch, time, 20}; }

}  // namespace

// linesOf returns a size without sign. A notch counts at least one line (0.2 gives 1, -3 gives 3),
// while a wheel delta passes through unchanged.
TEST(WheelGesture, LinesOfAnEvent) {
  EXPECT_DOUBLE_EQ(WheelGesture::linesOf(pixels(30, 0)), 1.5);
  EXPECT_DOUBLE_EQ(WheelGesture::linesOf(pixels(-10, 0)), 0.5);
  EXPECT_DOUBLE_EQ(WheelGesture::linesOf(notch(0.2, 0)), 1);
  EXPECT_DOUBLE_EQ(WheelGesture::linesOf(notch(-3, 0)), 3);
  EXPECT_DOUBLE_EQ(WheelGesture::linesOf({0.25, WheelEvent::Unit::wheel, 0, 20}), 0.25);
}

// Each 8-pixel event is 0.4 line. Two events owe 0.8 without a report. The third brings the total
// to 1.2, which makes one report and carries 0.2.
TEST(WheelGesture, SmallPreciseDeltasAddUpToALine) {
  WheelGesture gesture;
  EXPECT_EQ(gesture.step(pixels(8, 1.00), 1).reports, 0);
  EXPECT_EQ(gesture.step(pixels(8, 1.05), 1).reports, 0);
  EXPECT_DOUBLE_EQ(gesture.owedLines(), 0.8);
  const WheelGesture::Result third = gesture.step(pixels(8, 1.10), 1);
  EXPECT_EQ(third.reports, 1);
  // A positive dy scrolls down, so up is false here.
  EXPECT_FALSE(third.up);
  // EXPECT_NEAR, since 0.4 + 0.4 + 0.4 - 1 is not exactly 0.2 in floating point.
  EXPECT_NEAR(gesture.owedLines(), 0.2, 1e-9);
}

// Turn: 0.8 is owed, then -4 pixels (0.2 line in the other direction) replaces it, leaving 0.2.
// Pause: a second event 0.31 s after the first drops the 0.8, and only its own 0.2 is owed.
TEST(WheelGesture, ATurnOrAPauseDropsTheCarriedFraction) {
  WheelGesture turn;
  turn.step(pixels(16, 1.0), 1);
  EXPECT_DOUBLE_EQ(turn.owedLines(), 0.8);
  turn.step(pixels(-4, 1.1), 1);
  EXPECT_DOUBLE_EQ(turn.owedLines(), 0.2);

  WheelGesture pause;
  pause.step(pixels(16, 1.0), 1);
  pause.step(pixels(4, 1.31), 1);
  EXPECT_DOUBLE_EQ(pause.owedLines(), 0.2);
}

// A negative dy scrolls up. At speed 3 one small notch still yields at least three lines, and
// speed 0 yields no reports at all.
TEST(WheelGesture, ANotchIsAtLeastOneLineTimesTheSpeed) {
  WheelGesture gesture;
  const WheelGesture::Result result = gesture.step(notch(-0.3, 5), 3);
  EXPECT_TRUE(result.up);
  EXPECT_GE(result.lines, 3);
  EXPECT_GE(result.reports, 1);

  WheelGesture stopped;
  EXPECT_EQ(stopped.step(notch(1, 5), 0).reports, 0);
}

// Fast spinning makes one report stand for several lines; the lines it
// over-pays are owed back by the next events of the gesture.
TEST(WheelGesture, OverpaidLinesArePaidBackBeforeMoreReports) {
  WheelGesture gesture;
  double time = 10;
  // Events of 1.5 lines arrive 4 ms apart until the owed count turns negative, with a cap of 200
  // so the loop ends even if it never does.
  for (int i = 0; i < 200 && gesture.owedLines() >= 0; ++i) {
    time += 0.004;
    gesture.step(pixels(30, time), 1);
  }
  ASSERT_LT(gesture.owedLines(), 0) << "the acceleration never credited more than was owed";
  const double owed = gesture.owedLines();
  // Half of what is owed back, within the gesture: still nothing to report.
  const WheelGesture::Result next = gesture.step(pixels(-owed / 2 * 20, time + 0.01), 1);
  EXPECT_EQ(next.reports, 0);
  EXPECT_NEAR(gesture.owedLines(), owed / 2, 1e-9);
}
