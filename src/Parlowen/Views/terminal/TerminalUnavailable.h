#pragma once
// What a session's terminal shows in its place when the terminal library
// could not be loaded: that no terminal can be shown, that the sessions go
// on, and why, in text the user can select and copy. Every terminal of the
// run shows the same; the app goes on without them. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>
#include <string_view>

class TerminalUnavailable : public Gtk::Box {
 public:
  static constexpr std::string_view title = "Parlowen can't show terminals";
  static constexpr std::string_view explanation =
      "The terminal library could not be loaded. Your sessions keep running: install the library (VTE for "
      "GTK 4) and restart Parlowen to see them.";

  /// Says that `why`, the loader's own words, keeps terminals from showing.
  explicit TerminalUnavailable(const std::string& why);

  /// The reason, selectable: where the keyboard focus goes.
  Gtk::Label& reason() { return reason_; }

 private:
  Gtk::Label title_;
  Gtk::Label explanation_;
  Gtk::Label reason_;
};
