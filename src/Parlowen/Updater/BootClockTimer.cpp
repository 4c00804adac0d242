#include "Updater/BootClockTimer.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>
#include <sys/timerfd.h>

#include <cstdint>
#include <stdexcept>

BootClockTimer::BootClockTimer() : fd_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {
  if (!fd_) throw std::runtime_error("cannot make a boot-clock timer");
  watch_ = MainLoopSources::io(
      "BootClockTimer: fired", [this](Glib::IOCondition) { return onReadable(); }, fd_.get(), Glib::IOCondition::IO_IN);
}

void BootClockTimer::arm(std::chrono::milliseconds delay, std::function<void()> onFire) {
  // A zero value would disarm the timer; the shortest shot is 1 ns.
  const auto nanoseconds = std::max<std::int64_t>(std::chrono::nanoseconds(delay).count(), 1);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  onFire_ = std::move(onFire);
  ::timerfd_settime(fd_.get(), 0, &when, nullptr);
}

void BootClockTimer::cancel() {
  itimerspec never{};
  ::timerfd_settime(fd_.get(), 0, &never, nullptr);
  onFire_ = nullptr;
}

bool BootClockTimer::onReadable() {
  std::uint64_t expirations = 0;
  if (::read(fd_.get(), &expirations, sizeof expirations) != sizeof expirations) return true;
  // The callback may re-arm; take it first.
  auto fire = std::exchange(onFire_, nullptr);
  try {
    if (fire) fire();
  } catch (const std::exception&) {
    // Nothing reaches the main loop; the next shot is the caller's to arm.
  }
  return true;
}
