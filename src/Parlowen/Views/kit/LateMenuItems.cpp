#include "Views/kit/LateMenuItems.h"

#include <utility>

LateMenuItems::LateMenuItems(std::function<void()> build) : build_(std::move(build)) {
  // A popover is realized as it is first shown, before it measures its
  // content; a signal is looked up by name only once its class exists.
  gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  realizeSignal_ = g_signal_lookup("realize", GTK_TYPE_WIDGET);
  realizeHook_ = g_signal_add_emission_hook(realizeSignal_, 0, &LateMenuItems::onRealize, this, nullptr);
  g_type_class_unref(widgetClass);
}

LateMenuItems::~LateMenuItems() { stopWatching(); }

void LateMenuItems::build() {
  if (std::exchange(built_, true)) return;
  stopWatching();
  if (build_) build_();
}

void LateMenuItems::stopWatching() {
  if (realizeHook_ == 0) return;
  g_signal_remove_emission_hook(realizeSignal_, std::exchange(realizeHook_, 0));
}

gboolean LateMenuItems::onRealize(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
  if (count == 0) return true;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  if (!GTK_IS_POPOVER_MENU(widget) || gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER_MENU_BAR) == nullptr)
    return true;
  auto* items = static_cast<LateMenuItems*>(self);
  // Unhooked by returning false: GLib removes the hook itself.
  items->realizeHook_ = 0;
  items->build();
  return false;
}
