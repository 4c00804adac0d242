#pragma once
// A scrolled window whose keyboard stop is an item in it, not itself. GTK's
// scrolled window takes the focus itself when Tab finds nothing in it to
// take it: a list that keeps its own selection (the session list's picked
// row) or takes no focus it did not have (a list view) leaves the keys on
// the scrolling frame, with nothing chosen in it. Here the frame hands the
// focus to `landing` (which puts it on the item and says whether it could)
// and keeps it only when that fails. Main thread.

#include <gtkmm/scrolledwindow.h>

#include <functional>

class LandingScroller : public Gtk::ScrolledWindow {
 public:
  /// Puts the keyboard on the item it should land on; false when none can.
  std::function<bool()> landing;

 protected:
  bool grab_focus_vfunc() override;
};
