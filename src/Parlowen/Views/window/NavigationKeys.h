#pragma once
// The keys with which the keyboard moves the focus in the main window: Tab,
// the arrows, Home, End, the page keys and F6 between the panes. Where they
// put the focus, it stays.

#include <gdk/gdk.h>

namespace NavigationKeys {

/// Whether `key` (a GDK key value) moves the focus.
bool movesFocus(guint key);

/// Whether `key` is one of the Tab keys, which also type a Tab in a terminal.
bool isTab(guint key);

}  // namespace NavigationKeys
