#pragma once
// The 14 × 14 icon of a session's state in every list row, drawn with Cairo.
// Moving states (needs you, working, background) take their opacity from
// one shared clock (g_get_monotonic_time), so icons of a state blink in step
// however late they appeared. One driver redraws them: it runs only while a
// moving icon is mapped in a window that is not minimised and GTK's
// animations are on (followed live); needs-you icons are redrawn only when
// they show or hide. Main thread.

#include "records/SessionState.h"

#include <gtkmm/drawingarea.h>

#include <cstdint>

class StatusIcon : public Gtk::DrawingArea {
 public:
  StatusIcon();
  ~StatusIcon() override;

  void setState(SessionState state);
  SessionState state() const { return state_; }

  /// Whether the shared driver redraws moving icons now.
  static bool animating();
  /// How many times icons were drawn; for tests and measurements.
  static std::uint64_t drawCount();

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height);

  SessionState state_ = SessionState::unknown;
};
