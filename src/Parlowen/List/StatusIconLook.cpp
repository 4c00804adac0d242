/*
 * Gives each session state its icon's shape, colour, tooltip and spoken name, and computes the
 * icon's opacity from seconds on a shared clock. The opacity depends only on that time, never on
 * when an icon appeared. The periods and the lag are in seconds.
 */
#include "List/StatusIconLook.h"

#include <cmath>

namespace {

constexpr double needsYouPeriod = 1.06;
constexpr double workingPeriod = 1.2;
constexpr double backgroundPeriod = 2.6;
constexpr double dotLag = 0.2;

/// The place of `seconds` in a cycle of `period`, from 0 up to 1; times
/// before the clock's start count backwards, not mirrored.
double phase(double seconds, double period) {
  // fmod keeps the sign of `seconds`, and adding one period wraps it forward. For example, −0.3
  // with a period of 1.2 becomes 0.9, a phase of 0.75.
  const double within = std::fmod(seconds, period);
  return (within < 0 ? within + period : within) / period;
}

double linear(double from, double to, double fraction) { return from + (to - from) * fraction; }

/// The standard ease-in-ease-out curve, a cubic Bézier through (0.42, 0)
/// and (0.58, 1): the y for a given x.
double easeInOut(double x) {
  auto bezier = [](double t, double a, double b) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  // x(t) rises steadily on this curve, so 40 halvings pin down the t whose x matches. y is then
  // taken at that t with control values 0 and 1.
  double low = 0, high = 1;
  for (int i = 0; i < 40; ++i) {
    const double middle = (low + high) / 2;
    (bezier(middle, 0.42, 0.58) < x ? low : high) = middle;
  }
  return bezier((low + high) / 2, 0, 1);
}

}  // namespace

namespace StatusIconLook {

IconLook of(SessionState state) {
  switch (state) {
    case SessionState::needsYou:
      return {IconShape::bar, Palette::needsYou, "", "Needs you", true};
    case SessionState::working:
      return {IconShape::dots, Palette::working, "", "Working", true};
    case SessionState::background:
      return {IconShape::dot, Palette::background,
              "Background: Claude finished its turn and is waiting for a background command", "Background", true};
    case SessionState::finished:
      return {IconShape::check, Palette::finished, "", "Finished", false};
    case SessionState::idle:
      return {IconShape::outline, Palette::quiet, "", "Idle", false};
    case SessionState::exited:
      return {IconShape::cross, Palette::quiet, "", "Exited", false};
    case SessionState::unknown:
      break;
  }
  // unknown and any state not listed above get the diamond.
  return {IconShape::diamond, Palette::quiet,
          "Status unknown: no status from Claude yet, or one this version of Parlowen doesn't recognise",
          "Status unknown", false};
}

double opacity(SessionState state, int dot, double seconds) {
  switch (state) {
    case SessionState::needsYou:
      return phase(seconds, needsYouPeriod) < 0.5 ? 1 : 0;
    case SessionState::working: {
      // Each dot reads the clock 0.2 s earlier than the one on its left. Dot 1 at 1.0 s reads 0.8,
      // a phase of 0.667, on the fall: 1 − 0.7 × (0.367 / 0.7) ≈ 0.63.
      const double at = phase(seconds - dot * dotLag, workingPeriod);
      // Opacity rises over the first 30% of the cycle and falls over the other 70%.
      return at < 0.3 ? linear(0.3, 1, at / 0.3) : linear(1, 0.3, (at - 0.3) / 0.7);
    }
    case SessionState::background: {
      const double at = phase(seconds, backgroundPeriod);
      return at < 0.5 ? linear(0.3, 1, easeInOut(at / 0.5)) : linear(1, 0.3, easeInOut((at - 0.5) / 0.5));
    }
    default:
      return 1;
  }
}

double untilNextFlip(double seconds) {
  // A needs-you icon flips every half period, 0.53 s. At 1.0 s, 0.47 s of the current half has
  // passed, so the next flip is 0.06 s away.
  const double half = needsYouPeriod / 2;
  const double within = phase(seconds, half) * half;
  return half - within;
}

}  // namespace StatusIconLook
