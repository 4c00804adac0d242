#include "Views/kit/MenuBarKeys.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>

namespace {

/// Whether a menu of `bar` is open: a popover below it shown.
bool menuOpen(GtkWidget* bar) {
  for (GtkWidget* item = gtk_widget_get_first_child(bar); item != nullptr; item = gtk_widget_get_next_sibling(item)) {
    for (GtkWidget* child = gtk_widget_get_first_child(item); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (GTK_IS_POPOVER(child) && gtk_widget_get_visible(child)) return true;
    }
  }
  return false;
}

}  // namespace

MenuBarKeys::MenuBarKeys(Gtk::Window& window, std::function<bool(GtkWidget*)> keepsF10)
    : window_(window), keepsF10_(std::move(keepsF10)) {
  focusChanged_ = window_.property_focus_widget().signal_changed().connect([this] { followFocus(); });
  followFocus();
}

void MenuBarKeys::followFocus() {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.gobj()));
  GtkWidget* bar = focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR) : nullptr;
  if (bar != nullptr) {
    // Escape or a chosen item leaves the keys on the bar's item once its
    // menu is closed; F10 or an arrow opens the next menu in the same turn.
    giveBack_ = MainLoopSources::idle("MenuBarKeys: give the keys back", [this, bar] {
      giveBackFrom(bar);
      return false;
    });
    return;
  }
  if (focus != nullptr) before_.reset(GTK_WIDGET(g_object_ref(focus)));
  window_.set_handle_menubar_accel(focus == nullptr || !keepsF10_ || !keepsF10_(focus));
}

void MenuBarKeys::giveBackFrom(GtkWidget* bar) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.gobj()));
  if (focus == nullptr || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR) != bar || menuOpen(bar)) return;
  // The widget may have left the window meanwhile (a row let go).
  if (before_ && gtk_widget_get_root(before_.get()) == GTK_ROOT(window_.gobj()) && gtk_widget_grab_focus(before_.get()))
    return;
  gtk_widget_child_focus(GTK_WIDGET(window_.gobj()), GTK_DIR_TAB_FORWARD);
}
