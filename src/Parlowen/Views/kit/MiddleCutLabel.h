#pragma once
// A one-line label whose text, when it does not fit, is cut in the middle
// with "…" at the width it is given. Pango's own middle ellipsizing pads
// the ellipsis to fill the line (it adds what is left of the width to the
// ellipsis glyph), which shows as a gap after it ("aga…  ain"); this one
// cuts the text itself, at character boundaries, and shows no gap. It asks
// for its whole text's width and takes as little as the "…". Main thread.

#include <gtkmm/label.h>

class MiddleCutLabel : public Gtk::Label {
 public:
  MiddleCutLabel();

  /// The text to show, cut as the width needs.
  void setWhole(const Glib::ustring& text);
  const Glib::ustring& whole() const { return whole_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  int widthOf(const Glib::ustring& text) const;
  Glib::ustring cutFor(int width) const;

  Glib::ustring whole_;
};
