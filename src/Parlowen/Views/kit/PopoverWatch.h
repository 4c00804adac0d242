#pragma once
// Tells when a popover of a given kind (GtkPopover or a subclass) is shown
// or hidden anywhere in the process, whoever made it: emission hooks on
// every widget's map and unmap, so new popovers need no wiring. A popover
// finalized while shown counts as hidden. Main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <set>

class PopoverWatch {
 public:
  /// `onChange` is told each popover of `kind` as it is shown (true) or
  /// hidden (false); null for one hidden by being finalized.
  PopoverWatch(GType kind, std::function<void(GtkWidget* popover, bool shown)> onChange);
  ~PopoverWatch();
  PopoverWatch(const PopoverWatch&) = delete;
  PopoverWatch& operator=(const PopoverWatch&) = delete;

  /// The popovers of that kind shown now.
  const std::set<GtkWidget*>& shown() const { return shown_; }

 private:
  static gboolean onMapOrUnmap(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self);
  static void onFinalized(gpointer self, GObject* gone);
  void change(GtkWidget* popover, bool shown);

  GType kind_;
  std::function<void(GtkWidget*, bool)> onChange_;
  std::set<GtkWidget*> shown_;
  guint mapSignal_ = 0;
  guint unmapSignal_ = 0;
  gulong mapHook_ = 0;
  gulong unmapHook_ = 0;
};
