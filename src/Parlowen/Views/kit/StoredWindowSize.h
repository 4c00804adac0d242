#pragma once
// A window's size and maximized state as the user left them, kept in the
// settings under keys of its own (Settings::WindowSize),
// so that the next window of its kind, in this run or the next, comes back
// the same. The size kept is the one the window was last laid out in while
// neither maximized nor full screen (GTK 4.8 does not follow a resize in
// the window's default size). Main thread only.

#include "Store/Defaults.h"
#include "base/ScopedConnection.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

class StoredWindowSize {
 public:
  /// The largest size put back: anything above is no window's.
  static constexpr int largest = 16384;

  /// Gives `window` the stored size (within its size request and
  /// `largest`) and state, if any, and keeps them from then on. Without
  /// settings, nothing is read or kept.
  StoredWindowSize(Gtk::Window& window, std::shared_ptr<Defaults> defaults, const Settings::WindowSize& keys);

 private:
  void restore();
  void keep();
  template <class T>
  void write(const Setting<T>& setting, const T& value);

  Gtk::Window& window_;
  std::shared_ptr<Defaults> defaults_;
  const Settings::WindowSize& keys_;
  ScopedConnection realized_;
  ScopedConnection painted_;
  int paintedWidth_ = 0;
  int paintedHeight_ = 0;
  ScopedConnection maximizedChanged_;
};
