#include "MainLoop.h"

#include "base/StallDetector.h"

#include <glib.h>

namespace {

// One blocking iteration of the default context that returns after at most
// `limit` even when no other source fires.
void iterateAtMost(guint limitMs) {
  bool fired = false;
  guint tick = g_timeout_add(
      limitMs,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  g_main_context_iteration(nullptr, TRUE);
  // What the test does until its next iteration holds no turn up.
  StallDetector::iterationEnded();
  if (!fired) g_source_remove(tick);
}

}  // namespace

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    iterateAtMost(10);
  }
  return true;
}

void runMainLoopFor(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration * 2);
}
