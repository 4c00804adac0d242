#pragma once
// Time as the store sees it: the current date, and work to run later on the
// main loop. The app uses MainLoopClock; tests use a clock they move by hand,
// so delays (a redraw's second resize, a review's Return, the review
// loaders' ticks, save retries) are tested without waiting.

#include "base/Date.h"

#include <sigc++/connection.h>

#include <functional>

class Clock {
 public:
  virtual ~Clock() = default;

  virtual Date now() const = 0;

  /// Runs `task` once, `delay` from now, on the main loop; a delay of 0 means
  /// the next turn of the loop, never inline. Disconnecting the returned
  /// connection before then cancels it.
  virtual sigc::connection after(Seconds delay, std::function<void()> task) = 0;
};
