/*
 * Turns rate-limit windows into gauge descriptions: bar value, tint, percent text, reset text and
 * help sentence. all() builds the five-hour gauge and then the week gauge, skipping any window
 * without a used percentage, so it yields zero to two gauges.
 */
#include "Tabs/UsageGauge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

UsageGauge::Tint tintOf(double used) {
  // The tint follows the raw percentage, not the clamped bar value: 120 gives error and 80 gives
  // warning.
  if (used >= 90) return UsageGauge::Tint::error;
  if (used >= 75) return UsageGauge::Tint::warning;
  return UsageGauge::Tint::accent;
}

// std::round rounds halves away from zero; a value beyond 64 bits (the
// agent writes 0 to 100) has no text rather than an undefined conversion.
std::string percentText(double used) {
  const double rounded = std::round(used);
  constexpr double limit = 9223372036854775808.0;  // 2^63
  // The negated test also rejects NaN, whose comparisons are all false. For example, 74.5 rounds
  // to 75 and reads "75%".
  if (!(rounded >= -limit && rounded < limit)) return {};
  return std::to_string(static_cast<std::int64_t>(rounded)) + "%";
}

std::string helpText(std::string_view label, const std::optional<Date>& reset, Date now,
                     const std::optional<Date>& updated, const UsageDates& dates) {
  std::string help(label);
  // A date beyond the calendar has no text; the sentence about it goes too.
  const std::string resetDate = reset ? dates.dateTime(*reset) : std::string();
  if (!resetDate.empty()) help += " usage resets " + resetDate + ".";
  if (updated) help += " Updated " + dates.relative(*updated, now) + ".";
  return help;
}

}  // namespace

std::optional<UsageGauge> UsageGauge::of(std::string_view label, const std::optional<RateLimits::Window>& window,
                                         Date now, const std::optional<Date>& updated, const UsageDates& dates) {
  if (!window || !window->usedPercentage) return std::nullopt;
  const double used = *window->usedPercentage;
  const std::optional<Date> reset = window->resetDate();
  // A reset at or before now means the window has already started over. The bar then drops to 0,
  // the value reads "reset" and no reset time is shown.
  const bool passed = reset && *reset <= now;

  UsageGauge gauge;
  gauge.label = std::string(label);
  gauge.barValue = passed ? 0 : std::clamp(used, 0.0, 100.0);
  gauge.tint = tintOf(used);
  gauge.valueText = passed ? "reset" : percentText(used);
  if (reset && !passed) {
    // The five-hour label shows timeUntil of the reset, and any other label shows the weekday and
    // time. An empty text leaves resetText unset.
    std::string text = label == fiveHourLabel ? timeUntil(*reset, now) : dates.weekdayTime(*reset);
    if (!text.empty()) gauge.resetText = std::move(text);
  }
  gauge.help = helpText(label, reset, now, updated, dates);
  return gauge;
}

std::vector<UsageGauge> UsageGauge::all(const RateLimits& limits, Date now, const std::optional<Date>& updated,
                                        const UsageDates& dates) {
  std::vector<UsageGauge> gauges;
  if (auto gauge = of(fiveHourLabel, limits.fiveHour, now, updated, dates)) gauges.push_back(std::move(*gauge));
  if (auto gauge = of(weekLabel, limits.sevenDay, now, updated, dates)) gauges.push_back(std::move(*gauge));
  return gauges;
}

bool UsageGauge::stale(const std::optional<Date>& updated, Date now) {
  // A gauge with no update time is never stale; otherwise its age must strictly exceed
  // staleAfterSeconds.
  return updated && (now - *updated).count() > staleAfterSeconds;
}
