#include "App/MenuTracker.h"

MenuTracker::MenuTracker(std::function<void(bool open)> onChange) : onChange_(std::move(onChange)) {
  // Signals are looked up by name only once their class exists.
  gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  mapSignal_ = g_signal_lookup("map", GTK_TYPE_WIDGET);
  unmapSignal_ = g_signal_lookup("unmap", GTK_TYPE_WIDGET);
  mapHook_ = g_signal_add_emission_hook(mapSignal_, 0, &MenuTracker::onMapOrUnmap, this, nullptr);
  unmapHook_ = g_signal_add_emission_hook(unmapSignal_, 0, &MenuTracker::onMapOrUnmap, this, nullptr);
  g_type_class_unref(widgetClass);
}

MenuTracker::~MenuTracker() {
  g_signal_remove_emission_hook(mapSignal_, mapHook_);
  g_signal_remove_emission_hook(unmapSignal_, unmapHook_);
  for (GtkWidget* menu : open_) g_object_weak_unref(G_OBJECT(menu), &MenuTracker::onFinalized, this);
}

gboolean MenuTracker::onMapOrUnmap(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self) {
  if (count == 0) return true;
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_POPOVER_MENU(object)) return true;
  auto* tracker = static_cast<MenuTracker*>(self);
  if (hint->signal_id == tracker->mapSignal_) {
    tracker->shown(GTK_WIDGET(object));
  } else {
    tracker->hidden(GTK_WIDGET(object));
  }
  return true;  // stay hooked
}

void MenuTracker::onFinalized(gpointer self, GObject* gone) {
  auto* tracker = static_cast<MenuTracker*>(self);
  const bool wasOpen = tracker->anyOpen();
  tracker->open_.erase(reinterpret_cast<GtkWidget*>(gone));
  tracker->report(wasOpen);
}

void MenuTracker::shown(GtkWidget* menu) {
  const bool wasOpen = anyOpen();
  if (open_.insert(menu).second) g_object_weak_ref(G_OBJECT(menu), &MenuTracker::onFinalized, this);
  report(wasOpen);
}

void MenuTracker::hidden(GtkWidget* menu) {
  const bool wasOpen = anyOpen();
  if (open_.erase(menu) > 0) g_object_weak_unref(G_OBJECT(menu), &MenuTracker::onFinalized, this);
  report(wasOpen);
}

void MenuTracker::report(bool wasOpen) {
  if (wasOpen != anyOpen() && onChange_) onChange_(anyOpen());
}
