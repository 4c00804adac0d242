// Test label: tabs
// The usage bar's gauges as values: bar, tint, texts and staleness for the
// readings the agent writes and for the odd ones a hand-made file can hold.
#include "Tabs/UsageGauge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Tint = UsageGauge::Tint;
using Window = RateLimits::Window;

// 2026-03-03 12:00:00 UTC, a Tuesday.
const Date now = Dates::fromUnixSeconds(1772539200);

// Builds a window with the given percentage and, when resetIn is set, a reset that many seconds
// after now; 3600 gives 1772539200 + 3600. Without resetIn the reset stays unset.
Window window(std::optional<double> used, std::optional<double> resetIn) {
  Window made;
  made.usedPercentage = used;
  if (resetIn) made.resetsAt = Dates::unixSeconds(now) + *resetIn;
  return made;
}

// Built once on first use and shared by every test: US English words and clock, in UTC, so the
// expected times do not depend on the machine's own zone.
const UsageDates& american() {
  static const UsageDates dates("en_US.UTF-8", "UTC");
  return dates;
}

// A gauge needs a percentage: a window with only a reset still gives none. In weekOnly the
// five-hour window lacks one, so all returns just the seven-day gauge, labelled "Week".
TEST(UsageGaugeTest, MissingWindowsAndPercentagesShowNothing) {
  EXPECT_EQ(UsageGauge::of("5h", std::nullopt, now, std::nullopt, american()), std::nullopt);
  EXPECT_EQ(UsageGauge::of("5h", window(std::nullopt, 3600), now, std::nullopt, american()), std::nullopt);
  EXPECT_TRUE(UsageGauge::all(RateLimits{}, now, std::nullopt, american()).empty());

  RateLimits weekOnly;
  weekOnly.fiveHour = window(std::nullopt, 60);
  weekOnly.sevenDay = window(10, std::nullopt);
  const auto gauges = UsageGauge::all(weekOnly, now, std::nullopt, american());
  ASSERT_EQ(gauges.size(), 1u);
  EXPECT_EQ(gauges[0].label, "Week");
}

// Below 75 the tint is accent, from 75 up to below 90 it is warning, and from 90 it is error. The
// bar is clamped to 0..100 while the text rounds the raw value, halves away from zero. So -3 keeps
// "-3%" on an empty bar, and 120 shows "120%" on a full one.
TEST(UsageGaugeTest, BarTintAndValueFollowThePercentage) {
  struct Case {
    double used;
    double bar;
    Tint tint;
    std::string value;
  };
  const Case cases[] = {
      {0, 0, Tint::accent, "0%"},
      {74.5, 74.5, Tint::accent, "75%"},  // halves round away from zero
      {74.9, 74.9, Tint::accent, "75%"},
      {75, 75, Tint::warning, "75%"},
      {89.9, 89.9, Tint::warning, "90%"},
      {90, 90, Tint::error, "90%"},
      {100, 100, Tint::error, "100%"},
      {120, 100, Tint::error, "120%"},
      {-3, 0, Tint::accent, "-3%"},
      // Beyond any 64-bit number: a full bar, and no text rather than an
      // undefined conversion.
      {1e300, 100, Tint::error, ""},
      {9.3e18, 100, Tint::error, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    const auto gauge = UsageGauge::of("5h", window(c.used, 3600), now, std::nullopt, american());
    ASSERT_TRUE(gauge);
    EXPECT_DOUBLE_EQ(gauge->barValue, c.bar);
    EXPECT_EQ(gauge->tint, c.tint);
    EXPECT_EQ(gauge->valueText, c.value);
  }
}

// A reset at or before now (0 s, 1 s or a day ago) shows "reset" on an empty bar and drops the
// reset text; the tint still comes from 95%, so it stays error.
TEST(UsageGaugeTest, APassedResetEmptiesTheBarAndDropsTheResetText) {
  for (double resetIn : {0.0, -1.0, -86400.0}) {
    SCOPED_TRACE(resetIn);
    const auto gauge = UsageGauge::of("5h", window(95, resetIn), now, std::nullopt, american());
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->valueText, "reset");
    EXPECT_EQ(gauge->barValue, 0);
    EXPECT_EQ(gauge->tint, Tint::error) << "the tint still follows the last reading";
    EXPECT_EQ(gauge->resetText, std::nullopt);
  }
}

// 8100 s is 2 h 15 min, shown as a duration. The week case lands 3 days, 3 h and 5 min on, Friday
// 15:05, shown as weekday and time in the locale's style. In US English that has a narrow no-break
// space before PM.
TEST(UsageGaugeTest, ResetTexts) {
  const auto fiveHour = UsageGauge::of("5h", window(40, 8100), now, std::nullopt, american());
  ASSERT_TRUE(fiveHour);
  EXPECT_EQ(fiveHour->resetText, "2h15m");

  // Friday 2026-03-06 15:05 UTC.
  const auto week = UsageGauge::of("Week", window(40, 3 * 86400 + 3 * 3600 + 300), now, std::nullopt, american());
  ASSERT_TRUE(week);
  EXPECT_EQ(week->resetText, "Fri 3:05\u202fPM");
  const UsageDates german("de_DE.UTF-8", "UTC");
  const auto wocheDe = UsageGauge::of("Week", window(40, 3 * 86400 + 3 * 3600 + 300), now, std::nullopt, german);
  ASSERT_TRUE(wocheDe);
  EXPECT_EQ(wocheDe->resetText, "Fr., 15:05") << "the locale sets the words and the clock";

  const auto none = UsageGauge::of("5h", window(40, std::nullopt), now, std::nullopt, american());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->resetText, std::nullopt);
  EXPECT_EQ(none->valueText, "40%");
}

// Help is the label, then a reset sentence when there is a reset, then the reading's age when
// there is one. For example, 8100 s past 12:00 is 2:15 PM, and a reading 300 s old reads "5
// minutes ago".
TEST(UsageGaugeTest, HelpNamesTheResetAndTheReadingsAge) {
  const auto both = UsageGauge::of("5h", window(40, 8100), now, now - Seconds(300), american());
  ASSERT_TRUE(both);
  EXPECT_EQ(both->help, "5h usage resets Mar 3, 2026, 2:15\u202fPM. Updated 5 minutes ago.");

  const auto noReset = UsageGauge::of("Week", window(40, std::nullopt), now, now - Seconds(86400), american());
  ASSERT_TRUE(noReset);
  EXPECT_EQ(noReset->help, "Week Updated yesterday.");

  const auto neither = UsageGauge::of("Week", window(40, std::nullopt), now, std::nullopt, american());
  ASSERT_TRUE(neither);
  EXPECT_EQ(neither->help, "Week");
}

// A reset of 1e300 seconds is past any date the formatter can show, so the reset text and the
// help's reset sentence are both left out; the percentage of 1e300 gives no value text either.
TEST(UsageGaugeTest, AResetBeyondTheCalendarLeavesItsDateOut) {
  Window far;
  far.usedPercentage = 1e300;
  far.resetsAt = 1e300;
  const auto gauge = UsageGauge::of("Week", far, now, std::nullopt, american());
  ASSERT_TRUE(gauge);
  EXPECT_EQ(gauge->valueText, "");
  EXPECT_EQ(gauge->resetText, std::nullopt);
  EXPECT_EQ(gauge->help, "Week");
}

// Stale means strictly older than 600 s: 600 s still counts as fresh, 601 s fades, and a missing
// reading never fades.
TEST(UsageGaugeTest, AReadingFadesOnlyAfterTenMinutes) {
  EXPECT_FALSE(UsageGauge::stale(std::nullopt, now));
  EXPECT_FALSE(UsageGauge::stale(now, now));
  EXPECT_FALSE(UsageGauge::stale(now - Seconds(600), now));
  EXPECT_TRUE(UsageGauge::stale(now - Seconds(601), now));
  EXPECT_TRUE(UsageGauge::stale(now - Seconds(660), now));
}

}  // namespace
