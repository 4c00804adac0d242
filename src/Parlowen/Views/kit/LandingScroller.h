#pragma once
// A scrolled window whose keyboard stop is an item in it, not itself. GTK's
// scrolled window takes the focus itself when Tab finds nothing in it to
// take it: a list that keeps its own selection (the session list's picked
// row) or takes no focus it did not have (a list view) leaves the keys on
// the scrolling frame, with nothing chosen in it. Here, when the keys move
// the focus into the frame (Tab, Shift+Tab, F6), it goes to `landing`
// (which puts it on the item and says whether it could); the frame keeps
// it only when that fails. A focus given back in code (a closed menu's)
// stays as GTK gives it. A subclass names its own type
// (Glib::ObjectBase("Name")), so that GTK makes it a type of its own with
// this one's keyboard behaviour. Main thread.

#include <glibmm/extraclassinit.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>

class LandingScroller : public Glib::ExtraClassInit, public Gtk::ScrolledWindow {
 public:
  LandingScroller();

  /// Puts the keyboard on the item it should land on; false when none can.
  std::function<bool()> landing;
};
