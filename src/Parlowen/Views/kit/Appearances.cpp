/*
 * Works out the current appearance from GTK's theme name and dark-theme preference, and offers one
 * shared signal fired when either setting changes.
 */
#include "Views/kit/Appearances.h"

#include <gtkmm/settings.h>

namespace {

// GNOME names its high-contrast themes HighContrast and HighContrastInverse;
// GTK's own are Default-hc and Default-hc-dark, beside Default-dark.
Palette::Appearance fromSettings(const Glib::RefPtr<Gtk::Settings>& settings) {
  if (!settings) return Palette::Appearance::light;
  const std::string theme = settings->property_gtk_theme_name().get_value().lowercase();
  const bool preferDark = settings->property_gtk_application_prefer_dark_theme().get_value();
  // For example, "Default-hc-dark" is high contrast through "-hc" and dark through "-dark", giving
  // darkHighContrast; "HighContrastInverse" lowercased starts with "highcontrast" and ends with
  // "inverse", giving the same.
  const bool highContrast = theme.starts_with("highcontrast") || theme.find("-hc") != std::string::npos;
  const bool dark = preferDark || theme.ends_with("-dark") || theme.ends_with("inverse");
  if (highContrast) return dark ? Palette::Appearance::darkHighContrast : Palette::Appearance::lightHighContrast;
  return dark ? Palette::Appearance::dark : Palette::Appearance::light;
}

}  // namespace

namespace Appearances {

Palette::Appearance current() { return fromSettings(Gtk::Settings::get_default()); }

sigc::signal<void()>& signalChanged() {
  static sigc::signal<void()> changed;
  // The settings handlers are connected once, on the first call, and shared by every caller. With
  // no default settings at that moment, the signal never fires.
  static const bool watching = [] {
    if (auto settings = Gtk::Settings::get_default()) {
      settings->property_gtk_theme_name().signal_changed().connect([] { changed.emit(); });
      settings->property_gtk_application_prefer_dark_theme().signal_changed().connect([] { changed.emit(); });
    }
    return true;
  }();
  (void)watching;
  return changed;
}

}  // namespace Appearances
