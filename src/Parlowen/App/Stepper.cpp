/*
 * Lays out the label and the linked − and + buttons, and turns each click into a request to
 * `onChange` for the value one step away, clamped to the range. The shown value changes only when
 * the owner calls show().
 */
#include "App/Stepper.h"

#include <algorithm>

Stepper::Stepper(double minimum, double maximum, double step, std::function<std::string(double)> title)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8),
      minimum_(minimum),
      maximum_(maximum),
      step_(step),
      title_(std::move(title)) {
  label_.set_xalign(0);
  label_.set_hexpand(true);
  buttons_.add_css_class("linked");
  buttons_.set_valign(Gtk::Align::CENTER);
  buttons_.append(down_);
  buttons_.append(up_);
  append(label_);
  append(buttons_);
  down_.signal_clicked().connect([this] { stepBy(-step_); });
  up_.signal_clicked().connect([this] { stepBy(step_); });
}

void Stepper::show(double value) {
  value_ = value;
  label_.set_text(title_(value));
  down_.set_sensitive(value > minimum_);
  up_.set_sensitive(value < maximum_);
}

void Stepper::stepBy(double delta) {
  const double next = std::clamp(value_ + delta, minimum_, maximum_);
  // Clamping can land on the current value, for example 20 with maximum 20 and step 1, and then no
  // change is reported. Steps start from the last shown value, so a value off the step grid stays
  // off it.
  if (next == value_) return;
  if (onChange) onChange(next);
}
