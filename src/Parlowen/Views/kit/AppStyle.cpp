#include "Views/kit/AppStyle.h"

#include "Views/kit/Appearances.h"
#include "Views/kit/DisplayStyle.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>

#include <set>

// Made by glib-compile-resources from AppStyle.gresource.xml: registers the
// resource with GIO. Called, not left to a constructor in the generated
// file, so the linker keeps that file in a program built from the static
// library.
extern "C" void app_style_register_resource();

namespace AppStyle {

namespace {

constexpr const char* sheetPath = "/parlowen/AppStyle.css";
// Symbols the desktop's icon theme has no icon for (a branch, a merge
// request), found by name like the theme's own.
constexpr const char* iconPath = "/parlowen/icons";

// An error's text in each appearance. The theme's red (#cc0000) reads at
// 2.3:1 on a dark popover; these keep 4.5:1 on the light and the dark
// grounds the app shows errors on (windows, popovers, the update banner).
std::string errorTextSheet() {
  const Palette::Appearance look = Appearances::current();
  const bool dark = look == Palette::Appearance::dark || look == Palette::Appearance::darkHighContrast;
  return std::string("label.error { color: ") + (dark ? "#ff7b63" : "#a51d2d") + "; }\n";
}

void followErrorText() {
  static const bool following = [] {
    Appearances::signalChanged().connect([] { DisplayStyle::set("error-text", errorTextSheet()); });
    return true;
  }();
  (void)following;
  DisplayStyle::set("error-text", errorTextSheet());
}

}  // namespace

void install() {
  static std::set<GdkDisplay*> installed;
  auto display = Gdk::Display::get_default();
  if (!display || installed.count(display->gobj()) > 0) return;
  static const bool registered = [] {
    app_style_register_resource();
    return true;
  }();
  (void)registered;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_resource(sheetPath);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  Gtk::IconTheme::get_for_display(display)->add_resource_path(iconPath);
  installed.insert(display->gobj());
  followErrorText();
}

}  // namespace AppStyle
