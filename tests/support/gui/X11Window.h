#pragma once
// The X window that shows a widget, for xdotool.

#include <gtk/gtk.h>

#include <vector>

unsigned long x11WindowOf(GtkWidget* widget);

/// The windows directly below the screen's root, bottom first: on a display
/// without a window manager, the stacking of every program's windows.
std::vector<unsigned long> stackedWindows();

/// X events of the default display that have arrived but that GDK has not
/// taken yet.
int unreadX11Events();

/// The whole screen of the default display as 32-bit BGRx rows (the X
/// server's order on a little-endian machine); empty when it cannot be read.
/// Shows other programs' windows too, which a widget snapshot cannot.
std::vector<unsigned char> screenPixels(int& width, int& height);

/// The part of the screen `width` by `height` at `x`, `y`, in the same form;
/// empty unless it lies within the screen. A watch on one place reads only
/// that: the X server the watched program draws through serves every read.
std::vector<unsigned char> screenArea(int x, int y, int width, int height);
