#pragma once
// A one-shot timer on the boot clock (CLOCK_BOOTTIME, through a timerfd),
// which keeps counting while the computer is suspended, unlike GLib's own
// timeouts. Fires on the default main context. Re-arming replaces the
// pending shot; destroying the timer cancels it.

#include "base/ScopedConnection.h"
#include "base/UniqueFd.h"

#include <chrono>
#include <functional>

class BootClockTimer {
 public:
  BootClockTimer();

  /// Calls `onFire` once, `delay` from now.
  void arm(std::chrono::milliseconds delay, std::function<void()> onFire);
  void cancel();
  bool armed() const { return static_cast<bool>(onFire_); }

 private:
  bool onReadable();

  UniqueFd fd_;
  std::function<void()> onFire_;
  ScopedConnection watch_;  // after fd_: goes first
};
