#include "Views/SessionListBox.h"

#include <gtk/gtk.h>

void SessionListBox::follow(const Glib::RefPtr<Gtk::Adjustment>& scrolled) {
  scrolled_ = scrolled->signal_value_changed().connect([this] { queue_draw(); });
}

void SessionListBox::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  // The part of the list its parent (the scrolled window's viewport) shows;
  // all of it when there is no parent to ask.
  graphene_rect_t shown = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
  if (Gtk::Widget* parent = get_parent()) {
    graphene_rect_t seen;
    if (gtk_widget_compute_bounds(parent->gobj(), GTK_WIDGET(gobj()), &seen)) graphene_rect_intersection(&shown, &seen, &shown);
  }
  drawnRows_ = 0;
  for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(child->gobj(), GTK_WIDGET(gobj()), &bounds)) continue;
    if (!graphene_rect_intersection(&bounds, &shown, nullptr)) continue;
    snapshot_child(*child, snapshot);
    if (child->get_child_visible()) ++drawnRows_;
  }
}
