#pragma once
// The boundary between a main-loop callback and the code it runs: nothing
// thrown may reach GLib, and nothing caught may pass unseen. Any thread.

#include <glib.h>

#include <exception>
#include <memory>
#include <utility>

/// Runs `work`; catches whatever it throws and logs it with g_warning, naming
/// `where`. True when the work ran to its end.
template <class Work>
bool guarded(const char* where, Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    g_warning("%s threw: %s", where, error.what());
  } catch (...) {
    g_warning("%s threw", where);
  }
  return false;
}

/// A callback for a loop source or a signal that holds `receiver` weakly:
/// called with any arguments, it runs `work(receiver, arguments...)` through
/// `guarded` while the receiver lives, and does nothing once it is gone.
template <class Receiver, class Work>
auto whileAlive(const char* where, std::weak_ptr<Receiver> receiver, Work work) {
  return [where, receiver = std::move(receiver), work = std::move(work)](auto&&... arguments) {
    if (std::shared_ptr<Receiver> self = receiver.lock())
      guarded(where, [&] { work(*self, std::forward<decltype(arguments)>(arguments)...); });
  };
}
