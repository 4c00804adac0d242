/*
 * Builds the archived session's banner: a row of Restore & Resume, Restore and Remove… wired to
 * the owner's callbacks, then the notice as a wrapped, left-aligned, dimmed label scaled to 12.
 */
#include "Views/window/ArchivedBanner.h"

#include "Views/kit/TextScale.h"

#include <gtkmm/label.h>

#include <string>

ArchivedBanner::ArchivedBanner(Actions actions) : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
  add_css_class("archived-banner");
  set_margin(10);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  restoreAndResume_.add_css_class("suggested-action");
  delete_.add_css_class("destructive-action");
  // Each callback is moved into its button's clicked signal, so the banner keeps no Actions of its
  // own.
  restoreAndResume_.signal_clicked().connect(std::move(actions.restoreAndResume));
  restore_.signal_clicked().connect(std::move(actions.restore));
  delete_.signal_clicked().connect(std::move(actions.remove));
  buttons->append(restoreAndResume_);
  buttons->append(restore_);
  buttons->append(delete_);
  append(*buttons);
  auto* text = Gtk::make_managed<Gtk::Label>(std::string(notice));
  text->set_xalign(0);
  text->set_wrap(true);
  text->add_css_class("dim-label");
  scaledFont(*text, 12);
  append(*text);
}
