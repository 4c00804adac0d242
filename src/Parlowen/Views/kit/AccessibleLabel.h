#pragma once
// Names for assistive technologies, where a widget shows no text of its own
// (an icon button) or its text says less than its row's title does.

#include "Model/DisplayText.h"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <string>

/// Names `widget` for assistive technologies.
inline void accessibleLabel(Gtk::Widget& widget, const std::string& label) {
  const std::string shown = DisplayText::shown(label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, shown.c_str(), -1);
}

/// Names `widget` by the text of `label`, which shows beside it; the name
/// follows the label's text.
inline void accessibleLabelledBy(Gtk::Widget& widget, Gtk::Widget& label) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                 nullptr, -1);
}

/// Names the row of a list view that shows `child`. GTK 4.8's list rows
/// take the keyboard but carry no name of their own (a list item can name
/// its row only from GTK 4.12), so the name goes on the row widget that
/// holds the child. A row with an empty name (a spacer) is left out of
/// what assistive technologies see.
inline void accessibleListRow(Gtk::Widget& child, const std::string& label) {
  Gtk::Widget* row = child.get_parent();
  if (row == nullptr) return;
  auto* accessible = GTK_ACCESSIBLE(row->gobj());
  gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_HIDDEN, label.empty(), -1);
  if (label.empty()) {
    gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL);
  } else {
    accessibleLabel(*row, label);
  }
}
