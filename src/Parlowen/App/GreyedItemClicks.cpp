#include "App/GreyedItemClicks.h"

namespace {

// Marks a menu that has the watching click already: a menu is shown many
// times, and keeps its controllers between showings.
constexpr const char* watchedKey = "parlowen-greyed-item-clicks";

void released(GtkGestureClick* gesture, int, double x, double y, gpointer) {
  GtkWidget* menu = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
  if (GreyedItemClicks::onGreyedItem(menu, x, y)) gtk_popover_popdown(GTK_POPOVER(menu));
}

}  // namespace

GreyedItemClicks::GreyedItemClicks()
    : menus_(GTK_TYPE_POPOVER_MENU, [](GtkWidget* menu, bool shown) {
        if (shown && menu != nullptr) watch(menu);
      }) {}

void GreyedItemClicks::watch(GtkWidget* menu) {
  if (g_object_get_data(G_OBJECT(menu), watchedKey) != nullptr) return;
  g_object_set_data(G_OBJECT(menu), watchedKey, GINT_TO_POINTER(1));
  GtkGesture* click = gtk_gesture_click_new();
  // Ahead of the items, and without claiming the click: an item that acts
  // on it still does.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "released", G_CALLBACK(released), nullptr);
  gtk_widget_add_controller(menu, GTK_EVENT_CONTROLLER(click));
}

// A greyed item takes no pointer input, so GTK finds the menu's own box
// under the pointer; asked to take greyed widgets in, it finds the item.
bool GreyedItemClicks::onGreyedItem(GtkWidget* menu, double x, double y) {
  for (GtkWidget* widget = gtk_widget_pick(menu, x, y, GTK_PICK_INSENSITIVE); widget != nullptr && widget != menu;
       widget = gtk_widget_get_parent(widget)) {
    if (!gtk_widget_get_sensitive(widget)) return true;
  }
  return false;
}
