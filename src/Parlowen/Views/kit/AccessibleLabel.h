#pragma once
// Names for assistive technologies, where a widget shows no text of its own
// (an icon button) or its text says less than its row's title does.

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <string>

/// Names `widget` for assistive technologies.
inline void accessibleLabel(Gtk::Widget& widget, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}
