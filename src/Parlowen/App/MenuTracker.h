#pragma once
// Tells the store while any popover menu of the app is open (the menu bar's,
// a link row's, the session list's): the one place that sets
// SessionStore::menuOpen. It watches every GtkPopoverMenu being shown and
// hidden, whoever made it, so new menus need no wiring. One per app;
// main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <set>

class MenuTracker {
 public:
  /// `onChange` is told true when the first menu opens and false when the
  /// last one closes.
  explicit MenuTracker(std::function<void(bool open)> onChange);
  ~MenuTracker();
  MenuTracker(const MenuTracker&) = delete;
  MenuTracker& operator=(const MenuTracker&) = delete;

  bool anyOpen() const { return !open_.empty(); }

 private:
  static gboolean onMapOrUnmap(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self);
  static void onFinalized(gpointer self, GObject* gone);
  void shown(GtkWidget* menu);
  void hidden(GtkWidget* menu);
  void report(bool wasOpen);

  std::function<void(bool)> onChange_;
  std::set<GtkWidget*> open_;
  guint mapSignal_ = 0;
  guint unmapSignal_ = 0;
  gulong mapHook_ = 0;
  gulong unmapHook_ = 0;
};
