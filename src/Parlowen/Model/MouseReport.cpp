/*
 * Builds xterm mouse-wheel reports. The button code comes from the direction, plus modifier flags
 * unless tracking is X10, and the position becomes one-based. The encoding picks the SGR or urxvt
 * decimal form or the three-byte X10 form.
 */
#include "Model/MouseReport.h"

#include <algorithm>

namespace {

constexpr int wheelUpButton = 64;  // button 4: 64 + 0, button 5: 64 + 1
constexpr int shiftFlag = 4;
constexpr int controlFlag = 16;
// The X10 encoding adds 32 to each value and sends it as one byte.
constexpr int x10Offset = 32;
constexpr int x10LargestPosition = 255 - x10Offset;

}  // namespace

namespace MouseReport {

std::string wheel(bool up, int column, int row, Modifiers modifiers, MouseTracking tracking, MouseEncoding encoding) {
  // Up gives 64 and down gives 65, so with Shift and Control a down step is 85.
  int button = wheelUpButton + (up ? 0 : 1);
  if (tracking != MouseTracking::x10) {
    if (modifiers.shift) button += shiftFlag;
    if (modifiers.control) button += controlFlag;
  }
  // Negative cells count as zero. Column 0 is sent as 1.
  const int x = std::max(column, 0) + 1;
  const int y = std::max(row, 0) + 1;
  switch (encoding) {
    case MouseEncoding::sgr:
      return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
    case MouseEncoding::urxvt:
      // Only the button is offset by 32 here; positions stay plain decimals.
      return "\x1b[" + std::to_string(button + x10Offset) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
    case MouseEncoding::x10:
      break;
  }
  std::string report = "\x1b[M";
  // A position of 223 plus 32 makes byte 255. Column 300 becomes x 301, which is sent as 223.
  for (const int value : {button, std::min(x, x10LargestPosition), std::min(y, x10LargestPosition)}) {
    report.push_back(static_cast<char>(value + x10Offset));
  }
  return report;
}

}  // namespace MouseReport
