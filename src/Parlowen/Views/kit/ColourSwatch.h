#pragma once
// A small rounded square filled with one colour, such as a project's swatch
// in a list row. It paints a colour fill in a rounded clip rather than a
// Cairo drawing, because rows are painted again on every frame that
// changes anything near them, and GTK replays a Cairo drawing at a cost
// many times that of a plain fill. The ring, when outlined, lies just
// outside the square, so the square keeps its size and colour. Main thread.

#include "Model/Palette.h"

#include <gtkmm/widget.h>

class ColourSwatch : public Gtk::Widget {
 public:
  ColourSwatch(int side, double radius);

  void setColour(Palette::Rgb colour);
  /// The square's side, as the text it stands beside grows or shrinks.
  void setSide(int side);
  /// Rings the square in the widget's text colour, so that it stands out
  /// on a ground of its own colour (a blue swatch on a selected row).
  void setOutlined(bool outlined);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;

 private:
  void appendRing(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const graphene_rect_t& square);

  int side_;
  double radius_;
  Palette::Rgb colour_;
  bool outlined_ = false;
};
