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

  auto operator<=>(const FontClass&) const = default;

  std::string name() const {
    return "font-" + std::to_string(std::lround(size * 100)) + "-" + std::to_string(weight) +
           (design == FontDesign::monospaced ? "-mono" : "-sans");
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
  // The menu bar and its menus are the desktop's, as the Settings footer
  // says: they keep the normal size.
  text << "window.scaled menubar { font-size: " << TextScale::normalSize << "px; }\n";
  for (const FontClass& font : k.fonts) {
    text << "." << font.name() << " { font-size: " << font.size << "px; font-weight: " << font.weight << ";"
         << (font.design == FontDesign::monospaced ? " font-family: monospace;" : "") << " }\n";
    text << "window.scaled ." << font.name() << " { font-size: " << font.size * scale << "px; }\n";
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

void scaledFont(Gtk::Widget& widget, double size, Pango::Weight weight, FontDesign design) {
  const FontClass font{size, static_cast<int>(weight), design};
  for (const Glib::ustring& name : widget.get_css_classes()) {
    if (name.raw().starts_with("font-")) widget.remove_css_class(name);
  }
  widget.add_css_class(font.name());
  if (kit().fonts.insert(font).second || !kit().installed) reload();
}
