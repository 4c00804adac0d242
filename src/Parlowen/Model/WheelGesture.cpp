/*
 * Converts each wheel event to lines and adds them to a carried total. It asks ClaudeWheel for
 * reports of the whole lines and keeps the rest.
 */
#include "Model/WheelGesture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double gesturePause = 0.3;

}  // namespace

double WheelGesture::linesOf(const WheelEvent& event) {
  const double size = std::abs(event.dy);
  switch (event.unit) {
    case WheelEvent::Unit::pixels:
      // A cell height of zero or less gives no lines instead of dividing by it.
      return event.cellHeight > 0 ? size / event.cellHeight : 0;
    case WheelEvent::Unit::notch:
      return std::max(size, 1.0);
    case WheelEvent::Unit::wheel:
      return size;
  }
  return 0;
}

WheelGesture::Result WheelGesture::step(const WheelEvent& event, double speed) {
  const bool up = event.dy < 0;
  if (owedUp_ != up || event.time - lastWheel_ > gesturePause) owedLines_ = 0;
  owedUp_ = up;
  lastWheel_ = event.time;
  owedLines_ += linesOf(event) * speed;
  // Owing 2.7 lines asks for 2.
  const ClaudeWheel::Reports made = wheel_.reports(static_cast<int>(std::trunc(owedLines_)), up, event.time);
  owedLines_ -= made.lines;
  return {made.reports, up, made.lines};
}
