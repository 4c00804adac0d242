#pragma once
// SIGTERM (logout, a service manager stopping the app), SIGHUP (its
// terminal or session going away) and SIGINT (Ctrl+C where it was started)
// end the app the way its Quit command does, through GLib's Unix signal
// sources: the handler runs on the main loop, where the saves can finish,
// not inside the signal. Owned by the app; the sources go with it. Main
// thread only.

#include <functional>
#include <vector>

class TerminationSignals {
 public:
  /// `quit` runs on the main loop once per signal that arrives.
  explicit TerminationSignals(std::function<void()> quit);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void()> quit_;
  std::vector<unsigned> sources_;
};
