#include "MainLoop.h"

#include "Spans.h"
#include "base/StallDetector.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <exception>
#include <optional>

namespace {

// One blocking iteration of the default context that returns after at most
// `limit` even when no other source fires.
void iterateAtMost(std::chrono::milliseconds limit) {
  bool fired = false;
  guint tick = g_timeout_add(
      static_cast<guint>(limit.count()),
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

// The condition's answer; a throw fails the test, saying so, and counts as
// the wait's end without it. A condition that throws while what it looks
// for is not there yet would otherwise end the wait, or not, by how soon
// that thing happens to appear.
std::optional<bool> ask(const std::function<bool()>& done) {
  try {
    return done();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "a wait's condition threw; it must answer false while what it looks for is not there yet: "
                  << error.what();
  } catch (...) {
    ADD_FAILURE() << "a wait's condition threw; it must answer false while what it looks for is not there yet";
  }
  return std::nullopt;
}

}  // namespace

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::optional<bool> answer = ask(done);
    if (!answer) return false;
    if (*answer) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A condition another process or thread changes wakes no source.
    iterateAtMost(pollInterval);
  }
}

void runMainLoopFor(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration * 2);
}
