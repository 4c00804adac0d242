/*
 * Puts a dimmed ended-session notice beside Resume; clicking Resume runs the callback passed to
 * the constructor.
 */
#include "Views/window/EndedBanner.h"

#include <gtkmm/label.h>

#include <string>

EndedBanner::EndedBanner(std::function<void()> onResume) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
  add_css_class("ended-banner");
  set_margin(8);
  auto* text = Gtk::make_managed<Gtk::Label>(std::string(notice));
  text->add_css_class("dim-label");
  append(*text);
  resume_.signal_clicked().connect(std::move(onResume));
  append(resume_);
}
