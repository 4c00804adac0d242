#include "Views/kit/MiddleCutLabel.h"

#include <gtk/gtk.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <vector>

namespace {

const Glib::ustring ellipsis = "\u2026";

}  // namespace

MiddleCutLabel::MiddleCutLabel() { set_single_line_mode(true); }

void MiddleCutLabel::setWhole(const Glib::ustring& text) {
  // Once cut, the label shows less than the whole: the whole decides.
  if (text == whole_) return;
  whole_ = text;
  set_text(text);
  // A screen reader reads the whole text, as it does an ellipsized label's.
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, whole_.c_str(), -1);
}

int MiddleCutLabel::widthOf(const Glib::ustring& text) const {
  auto layout = const_cast<MiddleCutLabel*>(this)->create_pango_layout(text);
  Pango::AttrList attributes = const_cast<MiddleCutLabel*>(this)->get_attributes();
  layout->set_attributes(attributes);
  int width = 0;
  int height = 0;
  layout->get_pixel_size(width, height);
  return width;
}

void MiddleCutLabel::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                   int& minimum_baseline, int& natural_baseline) const {
  Gtk::Label::measure_vfunc(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
  if (orientation != Gtk::Orientation::HORIZONTAL) return;
  natural = widthOf(whole_);
  minimum = std::min(widthOf(ellipsis), natural);
}

void MiddleCutLabel::size_allocate_vfunc(int width, int height, int baseline) {
  const Glib::ustring shown = cutFor(width);
  if (shown != get_text()) set_text(shown);
  Gtk::Label::size_allocate_vfunc(width, height, baseline);
}

// The most characters that fit, kept half from the start and half from the
// end, cut only where a cursor may stand (never inside a character made of
// several code points).
Glib::ustring MiddleCutLabel::cutFor(int width) const {
  if (widthOf(whole_) <= width) return whole_;
  auto layout = const_cast<MiddleCutLabel*>(this)->create_pango_layout(whole_);
  std::vector<Glib::ustring::size_type> stops;
  const std::vector<Pango::LogAttr> attributes = layout->get_log_attrs();
  for (std::size_t i = 0; i < attributes.size() && i <= whole_.size(); ++i) {
    if (attributes[i].is_cursor_position) stops.push_back(i);
  }
  if (stops.size() < 2) return ellipsis;
  auto cut = [&](std::size_t kept) {
    const std::size_t head = (kept + 1) / 2;
    const std::size_t tail = kept / 2;
    return whole_.substr(0, stops[head]) + ellipsis + whole_.substr(stops[stops.size() - 1 - tail]);
  };
  std::size_t fits = 0;
  std::size_t fitsNot = stops.size() - 1;
  while (fitsNot - fits > 1) {
    const std::size_t middle = (fits + fitsNot) / 2;
    (widthOf(cut(middle)) <= width ? fits : fitsNot) = middle;
  }
  return fits == 0 ? ellipsis : cut(fits);
}
