/*
 * Watches popovers of one GType through emission hooks on GtkWidget's map and unmap, which run for
 * every widget. A map adds the popover to the shown set and weakly references it. An unmap removes
 * both. A finalization while shown removes the entry and reports null. The set drops repeated maps
 * or unmaps, so the callback hears only real changes.
 */
#include "Views/kit/PopoverWatch.h"

PopoverWatch::PopoverWatch(GType kind, std::function<void(GtkWidget* popover, bool shown)> onChange)
    : kind_(kind), onChange_(std::move(onChange)) {
  // Signals are looked up by name only once their class exists.
  gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  mapSignal_ = g_signal_lookup("map", GTK_TYPE_WIDGET);
  unmapSignal_ = g_signal_lookup("unmap", GTK_TYPE_WIDGET);
  mapHook_ = g_signal_add_emission_hook(mapSignal_, 0, &PopoverWatch::onMapOrUnmap, this, nullptr);
  unmapHook_ = g_signal_add_emission_hook(unmapSignal_, 0, &PopoverWatch::onMapOrUnmap, this, nullptr);
  g_type_class_unref(widgetClass);
}

PopoverWatch::~PopoverWatch() {
  g_signal_remove_emission_hook(mapSignal_, mapHook_);
  g_signal_remove_emission_hook(unmapSignal_, unmapHook_);
  // Drops the weak references still held, so a later finalization does not call into a destroyed
  // watch.
  for (GtkWidget* popover : shown_) g_object_weak_unref(G_OBJECT(popover), &PopoverWatch::onFinalized, this);
}

gboolean PopoverWatch::onMapOrUnmap(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self) {
  // With no arguments there is no instance to check; returning true keeps the hook installed.
  if (count == 0) return true;
  auto* watch = static_cast<PopoverWatch*>(self);
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!G_TYPE_CHECK_INSTANCE_TYPE(object, watch->kind_)) return true;
  watch->change(GTK_WIDGET(object), hint->signal_id == watch->mapSignal_);
  return true;  // stay hooked
}

void PopoverWatch::onFinalized(gpointer self, GObject* gone) {
  auto* watch = static_cast<PopoverWatch*>(self);
  auto* popover = reinterpret_cast<GtkWidget*>(gone);
  // The object is already gone, so only the set entry goes, and the callback is given null rather
  // than the dead widget.
  if (watch->shown_.erase(popover) > 0 && watch->onChange_) watch->onChange_(nullptr, false);
}

void PopoverWatch::change(GtkWidget* popover, bool shown) {
  if (shown) {
    if (!shown_.insert(popover).second) return;
    g_object_weak_ref(G_OBJECT(popover), &PopoverWatch::onFinalized, this);
  } else {
    if (shown_.erase(popover) == 0) return;
    g_object_weak_unref(G_OBJECT(popover), &PopoverWatch::onFinalized, this);
  }
  if (onChange_) onChange_(popover, shown);
}
