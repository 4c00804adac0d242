/*
 * Supplies the store's wall-clock time, monotonic seconds and one-shot GLib timeouts on the
 * default main context.
 */
#include "Store/MainLoopClock.h"

#include "base/Guarded.h"
#include "base/MainLoopSources.h"

#include <glibmm/main.h>

#include <cmath>

Date MainLoopClock::now() const { return ReferenceClock::now(); }

Monotonic MainLoopClock::monotonicNow() const {
  return std::chrono::time_point_cast<Seconds>(std::chrono::steady_clock::now());
}

sigc::connection MainLoopClock::after(Seconds delay, std::function<void()> task) {
  // Negative delays become zero and fractions round up: 1.0004 s gives 1001 ms.
  const double milliseconds = std::ceil(std::max(0.0, delay.count()) * 1000.0);
  return MainLoopSources::timeout(
      "MainLoopClock: timed task",
      [task = std::move(task)] {
        guarded("MainLoopClock: timed task", task);
        // Returning false removes the timeout, so each task runs at most once.
        return false;
      },
      static_cast<unsigned int>(milliseconds));
}
