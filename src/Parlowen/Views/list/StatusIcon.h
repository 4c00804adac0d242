#pragma once
// The 14 × 14 icon of a session's state in every list row, scaled with the
// interface text. Moving states
// (needs you, working, background) take their opacity from one shared clock
// (g_get_monotonic_time), so icons of a state blink in step however late
// they appeared. One driver redraws them: it runs only while a moving icon
// is mapped in a window that is not minimised and GTK's animations are on
// (followed live), and it redraws an icon only when what it shows changes:
// its opacities, in steps too small to see apart, differ from the ones it
// last drew.
// Icons paint shared textures, each picture drawn once (see ShapeTextures).
// A screen reader finds it as a picture named by its state.
// Main thread.

#include "Model/Palette.h"
#include "records/SessionState.h"

#include <gtkmm/widget.h>

#include <array>
#include <cstdint>

struct IconLook;

class StatusIcon : public Gtk::Widget {
 public:
  /// The opacities of an icon's shapes (up to three dots), in the steps the
  /// driver tells apart.
  using Steps = std::array<std::uint8_t, 3>;

  StatusIcon();
  ~StatusIcon() override;

  void setState(SessionState state);
  SessionState state() const { return state_; }
  /// Whether the icon sits on a selected row: it then takes the row's text
  /// colour instead of its state's.
  void setOnSelection(bool onSelection);

  /// What a moving icon in `state` shows at `seconds` on the shared clock.
  static Steps stepsAt(SessionState state, double seconds);
  /// What this icon showed when it was last drawn.
  const Steps& drawnSteps() const { return drawn_; }

  /// Whether the shared driver redraws moving icons now.
  static bool animating();
  /// How many times icons were drawn; for tests and measurements.
  static std::uint64_t drawCount();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;

 private:
  Palette::Rgb textColour();
  /// Its tooltip and its name for a screen reader.
  void showLook(const IconLook& look);
  /// The side it is shown at: 14 points times the interface text scale.
  int shownSide() const;

  SessionState state_ = SessionState::unknown;
  bool onSelection_ = false;
  Steps drawn_{};
};
