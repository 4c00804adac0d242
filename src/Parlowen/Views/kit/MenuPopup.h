#pragma once
// Showing a popover menu at its full height. A GtkPopoverMenu shows the
// separators between its sections only on an idle turn after it is built;
// popped up before that, its window is sized without them and keeps that
// size when they appear, so its last items sit below its edge and are
// reached only by scrolling. Main thread only.

#include <gtkmm/popovermenu.h>

namespace MenuPopup {

/// Pops `menu` up once its sections are laid out (on a later turn of the
/// main loop); nothing happens if `menu` is gone by then.
void popUp(Gtk::PopoverMenu& menu);

}  // namespace MenuPopup
