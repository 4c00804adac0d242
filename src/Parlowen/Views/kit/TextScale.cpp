#include "Views/kit/TextScale.h"

#include "Views/kit/DisplayStyle.h"

#include <gdkmm/display.h>
#include <gtkmm/root.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace {

constexpr double smallestSize = 11;
constexpr double largestSize = 20;

struct FontClass {
  double size;
  int weight;
  FontDesign design;
  bool scales = true;

  auto operator<=>(const FontClass&) const = default;

  std::string name() const {
    return "font-" + std::to_string(std::lround(size * 100)) + "-" + std::to_string(weight) +
           (design == FontDesign::monospaced ? "-mono" : "-sans") + (scales ? "" : "-fixed");
  }
};

struct Kit {
  double size = TextScale::normalSize;
  std::set<FontClass> fonts;
  bool installed = false;
  sigc::signal<void()> changed;
};

Kit& kit() {
  static Kit instance;
  return instance;
}

std::string css() {
  const Kit& k = kit();
  const double scale = k.size / TextScale::normalSize;
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(3);
  text << "window.scaled { font-size: " << k.size << "px; }\n";
  // The desktop's controls (push, toggle and menu buttons, the menu bar and
  // every menu) keep the normal size, as the Settings footer says. A flat
  // button is text in the window's font (a tab, a link, a header's title)
  // and follows it.
  text << "window.scaled menubar, window.scaled popover.menu, window.scaled button:not(.flat) { font-size: "
       << TextScale::normalSize << "px; }\n";
  for (const FontClass& font : k.fonts) {
    text << "." << font.name() << " { font-size: " << font.size << "px; font-weight: " << font.weight << ";"
         << (font.design == FontDesign::monospaced ? " font-family: monospace;" : "") << " }\n";
    if (font.scales) text << "window.scaled ." << font.name() << " { font-size: " << font.size * scale << "px; }\n";
  }
  return text.str();
}

// One sheet for the whole display, rewritten when the scale or the set of
// fonts changes, so every window follows without redrawing by hand.
void reload() {
  Kit& k = kit();
  if (!Gdk::Display::get_default()) return;
  DisplayStyle::set("text-scale", css());
  k.installed = true;
}

}  // namespace

namespace TextScale {

void set(double interfaceTextSize) {
  const double size =
      std::isfinite(interfaceTextSize) ? std::clamp(interfaceTextSize, smallestSize, largestSize) : normalSize;
  Kit& k = kit();
  const bool changed = size != k.size || !k.installed;
  k.size = size;
  reload();
  if (changed) k.changed.emit();
}

double current() { return kit().size / normalSize; }

double of(const Gtk::Widget& widget) {
  const auto* root = dynamic_cast<const Gtk::Widget*>(widget.get_root());
  return root != nullptr && root->has_css_class("scaled") ? current() : 1.0;
}

sigc::signal<void()>& signalChanged() { return kit().changed; }

}  // namespace TextScale

namespace {

void setFont(Gtk::Widget& widget, const FontClass& font) {
  for (const Glib::ustring& name : widget.get_css_classes()) {
    if (name.raw().starts_with("font-")) widget.remove_css_class(name);
  }
  widget.add_css_class(font.name());
  if (kit().fonts.insert(font).second || !kit().installed) reload();
}

}  // namespace

void scaledFont(Gtk::Widget& widget, double size, Pango::Weight weight, FontDesign design) {
  setFont(widget, FontClass{size, static_cast<int>(weight), design});
}

void fixedFont(Gtk::Widget& widget, double size, Pango::Weight weight, FontDesign design) {
  setFont(widget, FontClass{size, static_cast<int>(weight), design, false});
}
