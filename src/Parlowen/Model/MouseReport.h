#pragma once
// The bytes a terminal sends its program for a mouse-wheel step, in the
// encoding the program chose (xterm's ctlseqs, "Mouse Tracking").

#include "Model/TerminalInputModes.h"

#include <string>

namespace MouseReport {

struct Modifiers {
  bool shift = false;
  bool control = false;
};

/// One wheel press (button 4 up, 5 down) at the zero-based cell `column`,
/// `row`. X10 tracking (mode 9) carries no modifiers. The X10 encoding puts
/// each value in one byte, so positions past 223 are sent as 223 rather than
/// wrapping into control bytes.
std::string wheel(bool up, int column, int row, Modifiers modifiers, MouseTracking tracking, MouseEncoding encoding);

}  // namespace MouseReport
