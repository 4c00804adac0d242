#pragma once
// The agent's rate-limit usage: a five-hour and a seven-day window, each with
// the percentage used and the moment it resets, as the status-line feed
// script saved them in rate-limits.json. The session store reads the file
// when it changes and merges readings window by window; the usage bar shows
// the countdowns. Plain values; main thread.

#include "base/Date.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

struct RateLimits {
  struct Window {
    std::optional<double> usedPercentage;
    /// Unix seconds.
    std::optional<double> resetsAt;

    bool operator==(const Window&) const = default;

    std::optional<Date> resetDate() const;
  };

  std::optional<Window> fiveHour;
  std::optional<Window> sevenDay;

  bool operator==(const RateLimits&) const = default;

  /// The saved status-line input is small; a larger file is not read.
  static constexpr std::size_t largestFile = 1024 * 1024;

  /// The "rate_limits" member of a saved status-line input; absent when the
  /// file is missing, no regular file, over largestFile, malformed, or has
  /// no such member. Never waits on a FIFO.
  static std::optional<RateLimits> read(const std::filesystem::path& file);

  /// Merges a fresh reading into this one, window by window: the window
  /// that resets later wins; for the same reset, the higher percentage.
  RateLimits keepingNewer(const RateLimits& fresh) const;
};

/// A short countdown to `reset`: "now", "1m" ... "59m", "1h0m" ... "23h59m",
/// "1d0h" and up.
std::string timeUntil(Date reset, Date now);
