#pragma once
// Absolute times, kept as seconds since 2001-01-01 00:00:00 UTC (the reference
// date) in a double, the form the state file stores them in. Keeping that
// epoch in memory makes a load and save of the state file round-trip exactly.

#include <chrono>

using Seconds = std::chrono::duration<double>;

/// A clock whose epoch is the reference date.
struct ReferenceClock {
  using duration = Seconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ReferenceClock, duration>;
  static constexpr bool is_steady = false;

  /// Unix time of the reference date.
  static constexpr double unixSecondsAtEpoch = 978307200.0;

  static time_point now() noexcept {
    Seconds unix = std::chrono::system_clock::now().time_since_epoch();
    return time_point(unix - Seconds(unixSecondsAtEpoch));
  }
};

using Date = ReferenceClock::time_point;

namespace Dates {

inline Date fromReferenceSeconds(double seconds) { return Date(Seconds(seconds)); }
inline double referenceSeconds(Date date) { return date.time_since_epoch().count(); }
inline Date fromUnixSeconds(double seconds) { return Date(Seconds(seconds - ReferenceClock::unixSecondsAtEpoch)); }
inline double unixSeconds(Date date) { return referenceSeconds(date) + ReferenceClock::unixSecondsAtEpoch; }

}  // namespace Dates
