/*
 * Out-of-line waitUntil and alive; this waitUntil polls every 50 ms.
 */
#include "Waits.h"

#include <signal.h>

#include <thread>

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last ask after the deadline, so a zero timeout still asks once.
  return done();
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }
