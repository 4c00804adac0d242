/*
 * Fills a fixed pair of gauge views from UsageGauge::all. The constructor builds each view's
 * label, bar, value and reset widgets once, all hidden. show() then fills as many views as there
 * are gauges and hides the rest. It dims the whole strip to half opacity when the reading is
 * stale. Tint classes are swapped on each bar so that only the current gauge's tint stays set.
 */
#include "Views/window/UsageBar.h"

#include "Views/kit/TextScale.h"

#include <algorithm>

namespace {

constexpr double textSize = 10;

// Maps a tint to its CSS class. The return after the switch covers a value outside the three
// enumerators.
const char* tintClass(UsageGauge::Tint tint) {
  switch (tint) {
    case UsageGauge::Tint::error:
      return "tint-error";
    case UsageGauge::Tint::warning:
      return "tint-warning";
    case UsageGauge::Tint::accent:
      return "tint-accent";
  }
  return "tint-accent";
}

}  // namespace

UsageBar::UsageBar(UsageDates dates) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 14), dates_(std::move(dates)) {
  add_css_class("usage-bar");
  set_valign(Gtk::Align::CENTER);
  for (GaugeView& view : gauges_) {
    view.box.set_valign(Gtk::Align::CENTER);
    view.label.add_css_class("dim-label");
    view.reset.add_css_class("dim-label");
    view.value.add_css_class("tabular");
    view.reset.add_css_class("tabular");
    for (Gtk::Label* label : {&view.label, &view.value, &view.reset}) scaledFont(*label, textSize);
    view.bar.set_size_request(barWidth, -1);
    view.bar.set_valign(Gtk::Align::CENTER);
    view.box.append(view.label);
    view.box.append(view.bar);
    view.box.append(view.value);
    view.box.append(view.reset);
    view.box.set_visible(false);
    append(view.box);
  }
}

void UsageBar::show(const RateLimits& limits, const std::optional<Date>& updated, Date now) {
  shown_ = UsageGauge::all(limits, now, updated, dates_);
  // A view with no computed gauge is hidden. For example, one gauge leaves the second box
  // invisible, and gauges past the second are not shown.
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    if (i < shown_.size()) showGauge(gauges_[i], shown_[i]);
    gauges_[i].box.set_visible(i < shown_.size());
  }
  set_opacity(UsageGauge::stale(updated, now) ? 0.5 : 1.0);
}

void UsageBar::showGauge(GaugeView& view, const UsageGauge& gauge) {
  view.label.set_text(gauge.label);
  // barValue is a percentage, so it is divided by 100 and clamped. For example, 150 gives a full
  // bar (1.0) and -5 gives an empty one.
  view.bar.set_fraction(std::clamp(gauge.barValue / 100.0, 0.0, 1.0));
  // Every tint class is either added or removed on each call, so a tint from an earlier show()
  // cannot linger next to the new one.
  for (UsageGauge::Tint tint : {UsageGauge::Tint::accent, UsageGauge::Tint::warning, UsageGauge::Tint::error}) {
    if (tint == gauge.tint) {
      view.bar.add_css_class(tintClass(tint));
    } else {
      view.bar.remove_css_class(tintClass(tint));
    }
  }
  view.value.set_text(gauge.valueText);
  // An absent reset time both empties the label and hides it.
  view.reset.set_text(gauge.resetText.value_or(""));
  view.reset.set_visible(gauge.resetText.has_value());
  view.box.set_tooltip_text(gauge.help);
}
