#pragma once
// The X window that shows a widget, for xdotool.

#include <gtk/gtk.h>

unsigned long x11WindowOf(GtkWidget* widget);
