// Kept apart: the X11 headers define macros (None, Bool, Status) that clash
// with GoogleTest.
#include "X11Window.h"

#include <gdk/x11/gdkx.h>

unsigned long x11WindowOf(GtkWidget* widget) {
  return gdk_x11_surface_get_xid(gtk_native_get_surface(gtk_widget_get_native(widget)));
}
