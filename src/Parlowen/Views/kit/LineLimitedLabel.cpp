/*
 * Sets up wrapping and the end ellipsis once.
 */
#include "Views/kit/LineLimitedLabel.h"

LineLimitedLabel::LineLimitedLabel(int lines) : Glib::ObjectBase("ParlowenLineLimitedLabel") {
  set_wrap(true);
  set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  set_lines(lines);
  set_ellipsize(Pango::EllipsizeMode::END);
}

void LineLimitedLabel::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
  // Only the horizontal measure drops forSize; the vertical measure still gets the width it is
  // given.
  const int given = orientation == Gtk::Orientation::HORIZONTAL ? -1 : forSize;
  Gtk::Label::measure_vfunc(orientation, given, minimum, natural, minimumBaseline, naturalBaseline);
}
