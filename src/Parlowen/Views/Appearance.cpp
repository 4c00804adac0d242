/*
 * Maps GTK's theme settings to a palette appearance, and offers one shared signal that fires when
 * the theme name or the dark preference changes. current() reads the settings again on each call,
 * so listeners call it after the signal.
 */
#include "Views/Appearance.h"

#include <gtkmm/settings.h>

namespace {

Palette::Appearance fromSettings(const Glib::RefPtr<Gtk::Settings>& settings) {
  if (!settings) return Palette::Appearance::light;
  const Glib::ustring theme = settings->property_gtk_theme_name().get_value();
  const bool preferDark = settings->property_gtk_application_prefer_dark_theme().get_value();
  if (theme == "HighContrastInverse") return Palette::Appearance::darkHighContrast;
  if (theme == "HighContrast") return preferDark ? Palette::Appearance::darkHighContrast : Palette::Appearance::lightHighContrast;
  // A theme named like "Adwaita-dark" counts as dark: its last five characters, lowercased, are
  // compared with "-dark", and names shorter than five are skipped.
  const bool darkTheme = theme.size() >= 5 && theme.lowercase().substr(theme.size() - 5) == "-dark";
  return preferDark || darkTheme ? Palette::Appearance::dark : Palette::Appearance::light;
}

}  // namespace

namespace Appearances {

Palette::Appearance current() { return fromSettings(Gtk::Settings::get_default()); }

sigc::signal<void()>& signalChanged() {
  static sigc::signal<void()> changed;
  // The lambda runs only on the first call, so the handlers are connected once however often the
  // signal is asked for. Without default settings nothing is connected and the signal never fires.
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
