#pragma once
// Turns the wheel and touchpad events over an agent's full-screen interface
// into a number of wheel reports: lines owed by each event, scaled by the
// scroll speed, with fractions carried between the events of one gesture and
// the acceleration of ClaudeWheel. One per terminal view, main thread; it
// survives the view being hidden or moved.

#include "agent/ClaudeWheel.h"

struct WheelEvent {
  double dy = 0;  // down is positive
  enum class Unit { notch, wheel, pixels } unit = Unit::notch;
  double time = 0;        // seconds
  double cellHeight = 1;  // pixels per row, for pixel deltas
};

class WheelGesture {
 public:
  struct Result {
    int reports = 0;
    bool up = false;
    int lines = 0;  // the lines those reports stand for
    bool operator==(const Result&) const = default;
  };

  /// Lines one event stands for: pixels over the cell height; a notch at least
  /// one line; smooth wheel steps as they are, so fractions can add up.
  static double linesOf(const WheelEvent& event);

  /// Reports for one event at `speed` lines per line. A change of direction
  /// or a pause over 0.3 s drops what was carried. Accelerated reports may
  /// stand for more lines than were owed; later events pay that back first.
  Result step(const WheelEvent& event, double speed);

  double owedLines() const { return owedLines_; }

 private:
  ClaudeWheel wheel_;
  double owedLines_ = 0;
  bool owedUp_ = true;
  double lastWheel_ = 0;
};
