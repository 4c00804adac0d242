#pragma once
// A window's menu bar by keyboard, as in GNOME's windows: F10 opens it
// wherever the keys are, except in a widget that takes F10 itself (a
// terminal, whose programs read it); and once its menus are closed (Escape,
// or an item chosen), the keys go back to the widget that held them before
// F10, where GTK would leave them on the bar's item, taking typing nowhere.
//
// Owner: the window, which outlives it. Main thread only.

#include "base/ScopedConnection.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

class MenuBarKeys {
 public:
  /// `keepsF10` tells whether the widget that holds the keys takes F10
  /// itself; none: no widget of the window does.
  explicit MenuBarKeys(Gtk::Window& window, std::function<bool(GtkWidget*)> keepsF10 = {});
  MenuBarKeys(const MenuBarKeys&) = delete;
  MenuBarKeys& operator=(const MenuBarKeys&) = delete;

 private:
  using WidgetRef = std::unique_ptr<GtkWidget, void (*)(gpointer)>;

  void followFocus();
  /// Gives the keys back once the bar they were left on has no menu open.
  void giveBackFrom(GtkWidget* bar);

  Gtk::Window& window_;
  std::function<bool(GtkWidget*)> keepsF10_;
  /// The widget that last held the keys outside the menu bar.
  WidgetRef before_{nullptr, g_object_unref};
  ScopedConnection focusChanged_;
  ScopedConnection giveBack_;
};
