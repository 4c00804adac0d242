#pragma once
// Time as the store sees it: the current date, a monotonic reading, and work to run later on the
// main loop. The app uses MainLoopClock; tests use a clock they move by hand,
// so delays (a redraw's second resize, a review's Return, the review
// loaders' ticks, save retries) are tested without waiting.

#include "base/Date.h"

#include <sigc++/connection.h>

#include <chrono>
#include <functional>

/// A reading of a clock that never jumps (CLOCK_MONOTONIC), for intervals
/// kept only in memory: a change of the system time must not make a session
/// look silent for hours or hold a lookup back for a day.
using Monotonic = std::chrono::time_point<std::chrono::steady_clock, Seconds>;

class Clock {
 public:
  virtual ~Clock() = default;

  virtual Date now() const = 0;

  /// Time that only moves forward, for what lives only in memory.
  virtual Monotonic monotonicNow() const = 0;

  /// Runs `task` once, `delay` from now, on the main loop; a delay of 0 means
  /// the next turn of the loop, never inline. Disconnecting the returned
  /// connection before then cancels it.
  virtual sigc::connection after(Seconds delay, std::function<void()> task) = 0;
};
