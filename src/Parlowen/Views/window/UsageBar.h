#pragma once
// The agent's rate-limit usage in the project tab strip: a gauge for the
// five-hour window ("5h") and one for the week ("Week"), each a small bar,
// the percentage and when the window resets, with the exact reset time and
// the reading's age as its tooltip. The whole bar fades once the reading is
// more than ten minutes old.
//
// It keeps no timer: the strip shows it anew on each store change and on
// the session list's 30-second tick. Owner: the tab strip. Main thread.

#include "Tabs/UsageDates.h"
#include "Tabs/UsageGauge.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <array>

class UsageBar : public Gtk::Box {
 public:
  static constexpr int barWidth = 46;

  /// One gauge's widgets.
  struct GaugeView {
    Gtk::Box box{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Label label;
    Gtk::ProgressBar bar;
    Gtk::Label value;
    Gtk::Label reset;
  };

  explicit UsageBar(UsageDates dates = UsageDates());

  /// Shows `limits` as read at `updated`, at the time `now`.
  void show(const RateLimits& limits, const std::optional<Date>& updated, Date now);

  /// The gauge widgets, five-hour first; for tests.
  GaugeView& gauge(std::size_t index) { return gauges_.at(index); }
  /// What the gauges show now.
  const std::vector<UsageGauge>& shown() const { return shown_; }

 private:
  void showGauge(GaugeView& view, const UsageGauge& gauge);

  UsageDates dates_;
  std::array<GaugeView, 2> gauges_;
  std::vector<UsageGauge> shown_;
};
