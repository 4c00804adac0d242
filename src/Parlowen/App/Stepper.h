#pragma once
// A labelled value with linked − and + buttons that move it by a step
// within a range. The owner supplies the label's text for a value, stores
// what the buttons ask for and calls show() with the value to display.
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

class Stepper : public Gtk::Box {
 public:
  Stepper(double minimum, double maximum, double step, std::function<std::string(double)> title);

  /// Shows `value` (the label and which buttons can still move it).
  void show(double value);
  double value() const { return value_; }

  /// The user stepped to this value (already within the range).
  std::function<void(double)> onChange;

  Gtk::Label& label() { return label_; }
  Gtk::Button& down() { return down_; }
  Gtk::Button& up() { return up_; }

 private:
  void stepBy(double delta);

  double minimum_, maximum_, step_;
  std::function<std::string(double)> title_;
  double value_ = 0;
  Gtk::Label label_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Button down_{"\u2212"};
  Gtk::Button up_{"+"};
};
