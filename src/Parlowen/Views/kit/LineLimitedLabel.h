#pragma once
// A label that wraps its text at word or character bounds onto at most a
// given number of lines and ends it with an ellipsis when more would follow.
// Every label that cuts wrapped text at a number of lines is one of these.
//
// GtkLabel alone, asked how wide it must be at a given height (as a box does
// while it shares out a height-for-width size among its children), answers
// a minimum over its natural width for a short text: the minimum is its text
// laid out at no width, with the last allowed line turned into an ellipsis,
// while the natural width is what the text needs at that height, one
// character a line. GTK warns of it as a fault. This label gives the widths
// it gives with no height at every height: its height follows its width, so
// those hold for any height it is given. Main thread only.

#include <gtkmm/label.h>

class LineLimitedLabel : public Gtk::Label {
 public:
  explicit LineLimitedLabel(int lines);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
};
