#pragma once
// Wheel acceleration for the agent's full-screen interface: when it asks for
// mouse reports, the terminal view sends wheel reports instead of scrolling,
// and this decides how many reports cover the lines a gesture owes. Reports
// close together are credited with more lines; a lone reversal is held back
// (trackpads bounce), and quick back-and-forth turns into fast scrolling. One
// wheel per terminal view, used on the main thread; a plain value.

#include <limits>

class ClaudeWheel {
 public:
  struct Reports {
    int reports = 0;
    int lines = 0;  // credited to those reports together
    bool operator==(const Reports&) const = default;
  };

  /// How many reports to send for `lines` owed in one direction at `at`
  /// (seconds): at most 64, stopping once they are credited with `lines`.
  Reports reports(int lines, bool up, double at);

  bool operator==(const ClaudeWheel&) const = default;

 private:
  friend struct ClaudeWheelProbe;  // tests step single reports

  /// Lines credited to one report in `direction` (+1 up, -1 down) at `atMs`.
  int report(int direction, double atMs);
  int holdBack(double atMs);
  int slowRule(double gap);
  int fastRule(double gap);

  double mult_ = 1.0;
  double last_ = -std::numeric_limits<double>::infinity();
  int direction_ = 0;
  bool flipPending_ = false;
  bool bouncing_ = false;
  int burst_ = 0;
};
