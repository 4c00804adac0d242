#pragma once
// Names for assistive technologies, where a widget shows no text of its own
// (an icon button) or its text says less than its row's title does.

#include "Model/DisplayText.h"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <string>

namespace AccessibleNames {

/// Where the name given through the calls below is kept on the widget, to
/// be read back: GTK 4.8 has no call that reads an accessible name.
inline GQuark givenQuark() { return g_quark_from_static_string("parlowen-accessible-name"); }
inline GQuark labelQuark() { return g_quark_from_static_string("parlowen-accessible-labelled-by"); }
inline GQuark hiddenQuark() { return g_quark_from_static_string("parlowen-accessible-hidden"); }

inline void freeWeakRef(gpointer ref) {
  g_weak_ref_clear(static_cast<GWeakRef*>(ref));
  g_free(ref);
}

}  // namespace AccessibleNames

/// Names `widget` for assistive technologies. Every name the app gives a
/// widget goes through here (or accessibleLabelledBy), so that
/// accessibleNameGiven reads it back.
inline void accessibleLabel(Gtk::Widget& widget, const std::string& label) {
  const std::string shown = DisplayText::shown(label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, shown.c_str(), -1);
  g_object_set_qdata_full(G_OBJECT(widget.gobj()), AccessibleNames::givenQuark(), g_strdup(shown.c_str()), g_free);
}

/// Takes back the name accessibleLabel gave `widget`.
inline void accessibleLabelReset(Gtk::Widget& widget) {
  gtk_accessible_reset_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL);
  g_object_set_qdata(G_OBJECT(widget.gobj()), AccessibleNames::givenQuark(), nullptr);
}

/// Names `widget` by the text of `label`, which shows beside it; the name
/// follows the label's text.
inline void accessibleLabelledBy(Gtk::Widget& widget, Gtk::Widget& label) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                 nullptr, -1);
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, label.gobj());
  g_object_set_qdata_full(G_OBJECT(widget.gobj()), AccessibleNames::labelQuark(), ref, AccessibleNames::freeWeakRef);
}

/// Whether accessibleListRow left `widget` out of what assistive
/// technologies see.
inline bool accessibleHiddenGiven(const Gtk::Widget& widget) {
  return g_object_get_qdata(G_OBJECT(const_cast<GtkWidget*>(widget.gobj())), AccessibleNames::hiddenQuark()) != nullptr;
}

/// The name given to `widget` through accessibleLabel, or the text of the
/// label accessibleLabelledBy named it by; empty when it was given none.
inline std::string accessibleNameGiven(const Gtk::Widget& widget) {
  auto* object = G_OBJECT(const_cast<GtkWidget*>(widget.gobj()));
  if (const auto* given = static_cast<const char*>(g_object_get_qdata(object, AccessibleNames::givenQuark()))) {
    return given;
  }
  auto* ref = static_cast<GWeakRef*>(g_object_get_qdata(object, AccessibleNames::labelQuark()));
  GObject* label = ref != nullptr ? static_cast<GObject*>(g_weak_ref_get(ref)) : nullptr;
  if (label == nullptr) return {};
  std::string text;
  if (GTK_IS_LABEL(label)) text = gtk_label_get_text(GTK_LABEL(label));
  if (GTK_IS_EDITABLE(label)) text = gtk_editable_get_text(GTK_EDITABLE(label));
  g_object_unref(label);
  return text;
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
  g_object_set_qdata(G_OBJECT(row->gobj()), AccessibleNames::hiddenQuark(), GINT_TO_POINTER(label.empty()));
  if (label.empty()) {
    accessibleLabelReset(*row);
  } else {
    accessibleLabel(*row, label);
  }
}
