#pragma once
// A style sheet of one widget's own, at application priority, for what a
// CSS class cannot say by itself: a colour worked out at run time (a palette
// colour, the terminal's background). Main thread only.

#include <gdkmm/rgba.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/widget.h>

#include <string>

class WidgetStyle {
 public:
  /// Gives `widget` an empty sheet of its own; the widget keeps the sheet
  /// as long as it lives, this object or not.
  explicit WidgetStyle(Gtk::Widget& widget);

  /// Sets the sheet to `css`; the same text again restyles nothing.
  void set(const std::string& css);

  /// Draws `widget`, and what it holds, in `colour` whatever the theme says,
  /// except on a selected list row, where it keeps the row's text colour.
  static void colour(Gtk::Widget& widget, const Gdk::RGBA& colour);

 private:
  Glib::RefPtr<Gtk::CssProvider> provider_;
  std::string css_;
};
