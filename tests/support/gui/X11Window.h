#pragma once
// The X window that shows a widget, for xdotool.

#include <gtk/gtk.h>

#include <vector>

unsigned long x11WindowOf(GtkWidget* widget);

/// X events of the default display that have arrived but that GDK has not
/// taken yet.
int unreadX11Events();

/// The whole screen of the default display as 32-bit BGRx rows (the X
/// server's order on a little-endian machine); empty when it cannot be read.
/// Shows other programs' windows too, which a widget snapshot cannot.
std::vector<unsigned char> screenPixels(int& width, int& height);
