#include "Views/kit/DisplayStyle.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <set>

namespace DisplayStyle {

void addOnce(const std::string& css) {
  static std::set<std::string> added;
  auto display = Gdk::Display::get_default();
  if (!display || added.count(css) > 0) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  added.insert(css);
}

}  // namespace DisplayStyle
