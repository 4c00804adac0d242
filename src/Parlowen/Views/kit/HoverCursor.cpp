/*
 * Sets each cursor by its CSS name, which GDK resolves from the cursor theme.
 */
#include "Views/kit/HoverCursor.h"

void pointingHandCursor(Gtk::Widget& widget) { gtk_widget_set_cursor_from_name(widget.gobj(), "pointer"); }

void resizeCursor(Gtk::Widget& widget) { gtk_widget_set_cursor_from_name(widget.gobj(), "col-resize"); }
