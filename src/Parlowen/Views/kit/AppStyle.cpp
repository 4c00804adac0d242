#include "Views/kit/AppStyle.h"

#include "Views/kit/Appearances.h"
#include "Views/kit/DisplayStyle.h"
#include "Views/kit/PaletteColors.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>

#include <set>
#include <string>

// Made by glib-compile-resources from AppStyle.gresource.xml: registers the
// resource with GIO. Called, not left to a constructor in the generated
// file, so the linker keeps that file in a program built from the static
// library.
extern "C" void app_style_register_resource();

namespace AppStyle {

namespace {

const std::string sheetPath = std::string(resourceBase) + "/AppStyle.css";
// Symbols the desktop's icon theme has no icon for (a branch, a merge
// request), found by name like the theme's own.
const std::string iconPath = std::string(resourceBase) + "/icons/";

// Each path added has the theme read again and every widget's style worked
// out anew: the app's own start has GTK add it (its resource base path).
void addIcons(const Glib::RefPtr<Gtk::IconTheme>& theme) {
  for (const std::string& path : theme->get_resource_path()) {
    if (path == iconPath || path + "/" == iconPath) return;
  }
  theme->add_resource_path(iconPath);
}

// An error's text in each appearance. The theme's red (#cc0000) reads at
// 2.3:1 on a dark popover; these keep 4.5:1 on the light and the dark
// grounds the app shows errors on (windows, popovers, the update banner).
std::string errorTextSheet() {
  const Palette::Appearance look = Appearances::current();
  const bool dark = look == Palette::Appearance::dark || look == Palette::Appearance::darkHighContrast;
  return std::string("label.error { color: ") + (dark ? "#ff7b63" : "#a51d2d") + "; }\n";
}

// The keyboard focus: one ring for every control the keys reach, shown once
// they have moved it (:focus-visible), as the theme does, but seen on any
// ground: 3:1 against what it covers. The theme's is the accent at half
// strength over the control's edge: on the picked row's accent ground it is
// the ground's own colour, on a suggested or destructive button a pale line
// over the border, on grey at most 2:1; and a style that takes a control's
// frame off (the tabs) takes it away. Here: the ring colour, solid, just
// inside the edge; on a ground of the accent or of danger (a picked row,
// but for a sidebar's grey one), that ground's text colour, inside the
// border; round the terminal, in its margin, not over its text. A field
// keeps the theme's own ring (the entry's :focus-within), not a second one
// on its text.
std::string focusRingSheet() {
  const std::string ring = DisplayStyle::colour(PaletteColors::status(Palette::focusRing));
  return "*:focus:focus-visible { outline: 2px solid " + ring +
         "; outline-offset: -2px; }\n"
         "row:selected:focus:focus-visible { outline-color: @theme_selected_fg_color; }\n"
         ".navigation-sidebar > row:selected:focus:focus-visible { outline-color: " +
         ring +
         "; }\n"
         "button.suggested-action:focus:focus-visible, button.destructive-action:focus:focus-visible {"
         " outline-color: @theme_selected_fg_color; outline-offset: -3px; }\n"
         "vte-terminal:focus:focus-visible { outline-offset: 2px; }\n"
         "text:focus:focus-visible { outline: none; }\n";
}

void setAppearanceSheets() {
  DisplayStyle::set("error-text", errorTextSheet());
  DisplayStyle::set("focus-ring", focusRingSheet());
}

void followAppearance() {
  static const bool following = [] {
    Appearances::signalChanged().connect([] { setAppearanceSheets(); });
    return true;
  }();
  (void)following;
  setAppearanceSheets();
}

}  // namespace

void registerResources() {
  static const bool registered = [] {
    app_style_register_resource();
    return true;
  }();
  (void)registered;
}

void install() {
  static std::set<GdkDisplay*> installed;
  auto display = Gdk::Display::get_default();
  if (!display || installed.count(display->gobj()) > 0) return;
  registerResources();
  auto provider = Gtk::CssProvider::create();
  provider->load_from_resource(sheetPath);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  addIcons(Gtk::IconTheme::get_for_display(display));
  installed.insert(display->gobj());
  followAppearance();
}

}  // namespace AppStyle
