#include "Views/list/SessionListBox.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

void SessionListBox::follow(const Glib::RefPtr<Gtk::Adjustment>& scrolled) {
  scrolled_ = scrolled->signal_value_changed().connect([this] { queue_draw(); });
}

void SessionListBox::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  // The part of the list its parent (the scrolled window's viewport) shows;
  // all of it when there is no parent to ask.
  graphene_rect_t shown = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
  if (Gtk::Widget* parent = get_parent()) {
    graphene_rect_t seen;
    if (gtk_widget_compute_bounds(parent->gobj(), GTK_WIDGET(gobj()), &seen))
      graphene_rect_intersection(&shown, &seen, &shown);
  }
  // Rows are laid out top to bottom in sort order, so the ones on screen
  // are found from the first one at the top edge; walking all the rows
  // every frame would cost as much as the list is long.
  drawnRows_ = 0;
  GtkListBox* box = gobj();
  GtkListBoxRow* first = gtk_list_box_get_row_at_y(box, static_cast<int>(shown.origin.y));
  const float bottom = shown.origin.y + shown.size.height;
  for (int index = first ? gtk_list_box_row_get_index(first) : 0;; ++index) {
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(box, index);
    if (!row) break;
    GtkWidget* widget = GTK_WIDGET(row);
    if (!gtk_widget_get_child_visible(widget)) continue;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(box), &bounds)) continue;
    if (bounds.origin.y >= bottom) break;
    if (!graphene_rect_intersection(&bounds, &shown, nullptr)) continue;
    gtk_widget_snapshot_child(GTK_WIDGET(box), widget, snapshot->gobj());
    ++drawnRows_;
  }
}
