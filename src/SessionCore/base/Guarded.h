#pragma once
// The boundary between a main-loop callback and the code it runs: nothing
// thrown may reach GLib, and nothing caught may pass unseen. Any thread.

#include <glib.h>

#include <exception>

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
