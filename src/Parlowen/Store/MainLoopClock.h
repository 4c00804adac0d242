#pragma once
// The app's Clock: the system time and GLib timeouts on the default main
// context. A task that throws is stopped there, so no exception reaches the
// main loop. Main thread only.

#include "Store/Clock.h"

class MainLoopClock : public Clock {
 public:
  Date now() const override;
  Monotonic monotonicNow() const override;
  sigc::connection after(Seconds delay, std::function<void()> task) override;
};
