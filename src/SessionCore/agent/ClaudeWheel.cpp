/*
 * Turns each wheel report into credited lines with a small state machine over the last report's
 * time, direction and multiplier. `reports` drives `report`, which picks one of three outcomes:
 * `holdBack` swallows a first reversal, `slowRule` ramps gently, and `fastRule` ramps steeply once
 * a bounce is confirmed.
 */
#include "agent/ClaudeWheel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pauseEndingBounce = 1500;  // ms
constexpr double bounceWindow = 200;        // ms: old direction again within it means a bounce
constexpr double burstGap = 5;              // ms
constexpr int burstAnsweredWithOne = 4;
constexpr double fastHalfLife = 150;  // ms
constexpr double slowResetGap = 40;   // ms
constexpr int maxReportsPerCall = 64;

int credited(double mult) { return std::max(1, static_cast<int>(mult)); }

}  // namespace

ClaudeWheel::Reports ClaudeWheel::reports(int lines, bool up, double at) {
  Reports result;
  if (lines <= 0) return result;
  const double atMs = at * 1000;
  // A held-back report credits 0 but still counts, and one report may credit several lines, so the
  // total can pass `lines`.
  while (result.lines < lines && result.reports < maxReportsPerCall) {
    result.lines += report(up ? 1 : -1, atMs);
    ++result.reports;
  }
  return result;
}

int ClaudeWheel::report(int direction, double atMs) {
  const double gap = atMs - last_;
  const bool reversing = direction != direction_ && direction_ != 0;
  if (bouncing_ && gap > pauseEndingBounce) {
    bouncing_ = false;
    burst_ = 0;
    mult_ = 1.0;
    if (!flipPending_) {
      if (reversing) return holdBack(atMs);
      direction_ = direction;
      last_ = atMs;
      return slowRule(gap);
    }
  }
  if (flipPending_) {
    flipPending_ = false;
    // `holdBack` leaves `direction_` on the old direction, so a differing report here confirms the
    // reversal.
    if (direction != direction_ || gap > bounceWindow) {
      direction_ = direction;
      last_ = atMs;
      mult_ = 1.0;
      return 1;
    }
    bouncing_ = true;
  }
  if (reversing) return holdBack(atMs);
  direction_ = direction;
  last_ = atMs;
  if (!bouncing_) return slowRule(gap);
  if (gap >= burstGap) {
    burst_ = 0;
    return fastRule(gap);
  }
  // Up to four reports under 5 ms apart get one line each; the fifth ends the bounce.
  if (++burst_ <= burstAnsweredWithOne) return 1;
  bouncing_ = false;
  burst_ = 0;
  mult_ = 1.0;
  return slowRule(gap);
}

int ClaudeWheel::holdBack(double atMs) {
  flipPending_ = true;
  last_ = atMs;
  return 0;
}

int ClaudeWheel::slowRule(double gap) {
  if (gap > slowResetGap) {
    mult_ = 1.0;
    return 1;
  }
  mult_ = std::min(mult_ + 0.3, 6.0);
  return credited(mult_);
}

int ClaudeWheel::fastRule(double gap) {
  // At a 150 ms gap `reach` is 0.5, so from mult 1 the target is 8.5 and the +3 step cap gives 4.
  const double reach = std::exp2(-gap / fastHalfLife);
  const double target = 1 + reach * (mult_ + 14);
  mult_ = std::min({mult_ + 3, target, 15.0});
  return credited(mult_);
}
