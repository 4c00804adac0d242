#include "Views/kit/WidgetStyle.h"

#include <gtkmm/stylecontext.h>

WidgetStyle::WidgetStyle(Gtk::Widget& widget) : provider_(Gtk::CssProvider::create()) {
  widget.get_style_context()->add_provider(provider_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void WidgetStyle::set(const std::string& css) {
  if (css == css_) return;
  css_ = css;
  provider_->load_from_data(css_);
}

void WidgetStyle::colour(Gtk::Widget& widget, const Gdk::RGBA& colour) {
  // On a selected list row the widget takes the row's text colour, as the
  // title does: colours such as dark red or blue vanish on the highlight.
  WidgetStyle(widget).set("* { color: " + colour.to_string() + "; }\nrow:selected * { color: inherit; }");
}
