#pragma once
// The cursors shown while the pointer is over a widget. GTK shows and
// restores them itself as the pointer comes and goes. Main thread only.

#include <gtkmm/widget.h>

/// The pointing hand over `widget`, for links, buttons and anything clickable.
void pointingHandCursor(Gtk::Widget& widget);
/// The left-right resize arrows over `widget`, for dividers.
void resizeCursor(Gtk::Widget& widget);
