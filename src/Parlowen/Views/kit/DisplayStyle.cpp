/*
 * Keeps one CSS provider for each sheet name in a process-wide map. A provider is created on first
 * use and reloaded only when its text differs.
 */
#include "Views/kit/DisplayStyle.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace DisplayStyle {

namespace {

struct Sheet {
  Glib::RefPtr<Gtk::CssProvider> provider;
  std::string css;
};

}  // namespace

void set(const std::string& name, const std::string& css) {
  static std::map<std::string, Sheet> sheets;
  auto display = Gdk::Display::get_default();
  // Returning before the map is touched leaves no empty entry, so a later call still adds the
  // provider.
  if (!display) return;
  Sheet& sheet = sheets[name];
  if (!sheet.provider) {
    sheet.provider = Gtk::CssProvider::create();
    Gtk::StyleContext::add_provider_for_display(display, sheet.provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  } else if (sheet.css == css) {
    return;
  }
  sheet.css = css;
  sheet.provider->load_from_data(css);
}

std::string colour(const Gdk::RGBA& colour, double alpha) {
  char text[64];
  // Channels are rounded to 0–255 and alpha keeps three decimals, so pure red at 0.5 gives
  // rgba(255,0,0,0.500).
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", static_cast<int>(std::lround(colour.get_red() * 255)),
                static_cast<int>(std::lround(colour.get_green() * 255)),
                static_cast<int>(std::lround(colour.get_blue() * 255)), alpha);
  return text;
}

}  // namespace DisplayStyle
