#pragma once
// One gauge of the usage bar as plain values: what its bar, texts and
// tooltip show for a rate-limit window at a given time, and whether the
// reading has gone stale. The usage bar draws these; pure functions of the
// reading, the time and the locale texts. Main thread.

#include "Tabs/UsageDates.h"
#include "agent/RateLimits.h"
#include "base/Date.h"

#include <optional>
#include <string>
#include <vector>

struct UsageGauge {
  enum class Tint { accent, warning, error };

  static constexpr std::string_view fiveHourLabel = "5h";
  static constexpr std::string_view weekLabel = "Week";
  /// A reading older than this fades.
  static constexpr double staleAfterSeconds = 600;

  std::string label;
  /// The bar's filling, 0 to 100.
  double barValue = 0;
  Tint tint = Tint::accent;
  /// "reset", the rounded percentage with "%", or nothing for a percentage
  /// no 64-bit number holds.
  std::string valueText;
  /// When the window resets, for a reset still ahead.
  std::optional<std::string> resetText;
  std::string help;

  bool operator==(const UsageGauge&) const = default;

  /// The gauge of `window` under `label` at `now`; none when the window or
  /// its percentage is missing. The five-hour gauge counts down to its
  /// reset, any other names the reset's weekday and time.
  static std::optional<UsageGauge> of(std::string_view label, const std::optional<RateLimits::Window>& window, Date now,
                                      const std::optional<Date>& updated, const UsageDates& dates);

  /// The five-hour gauge then the weekly one, each when present.
  static std::vector<UsageGauge> all(const RateLimits& limits, Date now, const std::optional<Date>& updated,
                                     const UsageDates& dates);

  /// The reading is more than ten minutes old; never without a reading time.
  static bool stale(const std::optional<Date>& updated, Date now);
};
