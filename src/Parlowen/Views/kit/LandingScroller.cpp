#include "Views/kit/LandingScroller.h"

bool LandingScroller::grab_focus_vfunc() {
  if (landing && landing()) return true;
  return Gtk::ScrolledWindow::grab_focus_vfunc();
}
