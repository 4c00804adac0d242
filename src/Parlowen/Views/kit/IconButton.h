#pragma once
// The app's small borderless button: a symbolic icon and an optional
// caption, a highlight under the pointer, the pointing hand and a tooltip.
// Its sizes are points at text scale 1 and follow its window's scale.
// Main thread only.

#include "base/ScopedConnection.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

struct IconButtonLook {
  std::string symbol;               // a symbolic icon name ("edit-copy-symbolic")
  std::string label;                // accessible name; the tooltip without `help`
  std::optional<std::string> help;  // tooltip
  std::optional<std::string> text;  // caption after the icon, such as a count
  std::optional<Gdk::RGBA> color;   // icon and caption while not hovered; else the text colour
  double size = 15;                 // icon size
  double width = 28;                // smallest width
  double height = 28;               // smallest height
};

class IconButton : public Gtk::Button {
 public:
  IconButton(IconButtonLook look, std::function<void()> action);

  const IconButtonLook& look() const { return look_; }

 private:
  void applyScale();

  IconButtonLook look_;
  std::function<void()> action_;
  Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Image image_;
  Gtk::Label caption_;
  ScopedConnection scaleChanged_;
};
