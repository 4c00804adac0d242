#pragma once
// How a session's status icon looks: its shape, colour and tooltip by state,
// and the opacity of each shape of a moving icon at a given time. Every icon
// takes its phase from one clock, so icons of a state blink in step however
// late they appeared. Pure functions; any thread.

#include "Model/Palette.h"
#include "records/SessionState.h"

#include <string>

enum class IconShape {
  bar,      // needs you: a filled rounded bar
  dots,     // working: three dots in a wave
  dot,      // background: one pulsing dot
  check,    // finished
  outline,  // idle: an outlined rounded bar
  cross,    // exited: "×"
  diamond,  // unknown: a diamond with "?"
};

struct IconLook {
  IconShape shape;
  Palette::StatusColor color;
  std::string tooltip;
  /// What a screen reader says of it: the state in words.
  std::string name;
  /// The shapes blink or pulse while motion is allowed.
  bool moving = false;

  bool operator==(const IconLook&) const = default;
};

namespace StatusIconLook {

/// The icon's side in points; the shapes are drawn on a 16-unit grid in it.
inline constexpr double side = 14;

IconLook of(SessionState state);

/// The opacity of shape `dot` (0 for the only or the leftmost one) of a
/// moving icon at `seconds` on the shared clock: needs you shows for the
/// first half of each 1.06 s and hides for the second; working's dots rise
/// from 0.3 to 1 and fall back in 1.2 s, each 0.2 s behind the one on its
/// left; background eases from 0.3 to 1 and back in 2.6 s. Still states: 1.
double opacity(SessionState state, int dot, double seconds);

/// Seconds from `seconds` to the next time a needs-you icon shows or hides.
double untilNextFlip(double seconds);

}  // namespace StatusIconLook
