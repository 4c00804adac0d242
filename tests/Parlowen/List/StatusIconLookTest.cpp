// Test label: list
#include "List/StatusIconLook.h"

#include <gtest/gtest.h>

TEST(StatusIconLook, ShapesColoursAndTooltipsByState) {
  // Each state maps to a shape, a colour and whether it animates. Needs-you, working and
  // background move. The four resting states keep full opacity for any dot and time.
  EXPECT_EQ(StatusIconLook::of(SessionState::needsYou).shape, IconShape::bar);
  EXPECT_EQ(StatusIconLook::of(SessionState::working).color, Palette::working);
  EXPECT_EQ(StatusIconLook::of(SessionState::exited).shape, IconShape::cross);
  for (SessionState state : {SessionState::needsYou, SessionState::working, SessionState::background}) {
    EXPECT_TRUE(StatusIconLook::of(state).moving);
  }
  for (SessionState state : {SessionState::finished, SessionState::idle, SessionState::exited, SessionState::unknown}) {
    EXPECT_FALSE(StatusIconLook::of(state).moving);
    EXPECT_EQ(StatusIconLook::opacity(state, 0, 12.34), 1);
  }
  // Only background and unknown explain themselves.
  EXPECT_EQ(StatusIconLook::of(SessionState::background).tooltip,
            "Background: Claude finished its turn and is waiting for a background command");
  EXPECT_EQ(StatusIconLook::of(SessionState::unknown).tooltip,
            "Status unknown: no status from Claude yet, or one this version of Parlowen doesn't recognise");
  EXPECT_EQ(StatusIconLook::of(SessionState::needsYou).tooltip, "");
}

TEST(StatusIconLook, NeedsYouShowsHalfOfEachCycleWithoutFading) {
  // Needs-you blinks on a 1.06 s cycle: visible for the first 0.53 s, hidden for the rest. Times
  // wrap by the cycle, so 1060.6 s is at phase 0.6 and hidden. Negative times wrap forward: -0.1
  // becomes phase 0.96 (hidden) and -0.6 becomes 0.46 (shown).
  const std::vector<std::pair<double, double>> cases{
      {0, 1}, {0.52, 1}, {0.54, 0}, {1.05, 0}, {1.06, 1}, {1000 * 1.06 + 0.6, 0}, {-0.1, 0}, {-0.6, 1}};
  for (const auto& [t, opacity] : cases) EXPECT_EQ(StatusIconLook::opacity(SessionState::needsYou, 0, t), opacity) << t;
  // From 0.5 s the next flip is 0.03 s away. Exactly on a flip, the wait is a whole half cycle.
  EXPECT_NEAR(StatusIconLook::untilNextFlip(0.5), 0.03, 1e-9);
  EXPECT_NEAR(StatusIconLook::untilNextFlip(0.53), 0.53, 1e-9);
}

TEST(StatusIconLook, WorkingDotsRiseAndFallInAWaveFromTheLeft) {
  // Dot 0 rises linearly from 0.3 at t=0 to 1 at 0.36, then falls back to 0.3 at 1.2. Each later
  // dot runs 0.2 s behind, so dot 2 at t=0 wraps to phase 0.8 on its fall. That gives 1 - 0.7 *
  // 0.44 / 0.84, which equals 1.3 - 0.8 / 1.2.
  const std::vector<std::tuple<int, double, double>> cases{
      {0, 0, 0.3},  {0, 0.36, 1}, {0, 0.18, 0.65}, {0, 0.78, 0.65},           {0, 1.2, 0.3},
      {1, 0.56, 1}, {2, 0.76, 1}, {1, 0.2, 0.3},   {2, 0.0, 1.3 - 0.8 / 1.2},
  };
  for (const auto& [dot, t, opacity] : cases) {
    EXPECT_NEAR(StatusIconLook::opacity(SessionState::working, dot, t), opacity, 1e-9) << dot << " at " << t;
  }
}

TEST(StatusIconLook, BackgroundEasesInAndOutSymmetrically) {
  // Background pulses from 0.3 at t=0 up to 1 at 1.3 and back, passing 0.65 halfway. The checks
  // below require easing rather than a straight line, and equal opacity at t and 2.6 - t.
  EXPECT_NEAR(StatusIconLook::opacity(SessionState::background, 0, 0), 0.3, 1e-9);
  EXPECT_NEAR(StatusIconLook::opacity(SessionState::background, 0, 1.3), 1, 1e-9);
  EXPECT_NEAR(StatusIconLook::opacity(SessionState::background, 0, 0.65), 0.65, 1e-6);
  // Slow at the ends, fast in the middle.
  const double early = StatusIconLook::opacity(SessionState::background, 0, 0.13) - 0.3;
  const double middle = StatusIconLook::opacity(SessionState::background, 0, 0.715) -
                        StatusIconLook::opacity(SessionState::background, 0, 0.585);
  EXPECT_LT(early, middle / 2);
  for (double t : {0.2, 0.5, 0.9}) {
    EXPECT_NEAR(StatusIconLook::opacity(SessionState::background, 0, t),
                StatusIconLook::opacity(SessionState::background, 0, 2.6 - t), 1e-9);
  }
}
