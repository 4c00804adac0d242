#include "App/MenuBarShield.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>

#include <algorithm>

namespace {

/// The menu bar of `window`: a window shows its bar as a child of its own.
GtkWidget* menuBarOf(GtkWidget* window) {
  for (GtkWidget* child = gtk_widget_get_first_child(window); child; child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER_MENU_BAR(child)) return child;
  }
  return nullptr;
}

GtkWidget* windowOf(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  return GTK_IS_WINDOW(root) ? GTK_WIDGET(root) : nullptr;
}

}  // namespace

MenuBarShield::MenuBarShield()
    : popovers_(GTK_TYPE_POPOVER, [this](GtkWidget* popover, bool shown) { popoverChanged(popover, shown); }) {}

void MenuBarShield::popoverChanged(GtkWidget* popover, bool shown) {
  if (shown) {
    shield(popover);
  } else {
    // GTK looks for the pointer's new widget while the popover goes, after
    // this is told; the bar takes the pointer again once that is over.
    releaseLater();
  }
}

void MenuBarShield::shield(GtkWidget* popover) {
  GtkWidget* window = windowOf(popover);
  GtkWidget* bar = window != nullptr ? menuBarOf(window) : nullptr;
  if (bar == nullptr || gtk_widget_is_ancestor(popover, bar) || !gtk_widget_get_can_target(bar)) return;
  gtk_widget_set_can_target(bar, false);
  shielded_.emplace_back(GTK_WIDGET(g_object_ref(bar)), g_object_unref);
}

void MenuBarShield::releaseLater() {
  if (release_.connected()) return;
  release_ = MainLoopSources::idle("MenuBarShield: release", [this] {
    release();
    return false;
  });
}

void MenuBarShield::release() {
  std::erase_if(shielded_, [this](const BarRef& bar) {
    if (covered(bar.get())) return false;
    gtk_widget_set_can_target(bar.get(), true);
    return true;
  });
}

bool MenuBarShield::covered(GtkWidget* bar) const {
  GtkWidget* window = windowOf(bar);
  return window != nullptr && std::any_of(popovers_.shown().begin(), popovers_.shown().end(), [&](GtkWidget* popover) {
           return windowOf(popover) == window && !gtk_widget_is_ancestor(popover, bar);
         });
}
