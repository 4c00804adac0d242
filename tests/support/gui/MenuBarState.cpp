/*
 * Reports menu-bar highlighting and keyboard focus for assertions and failure messages.
 * menuBarUnder finds the first popover menu bar depth first. litMenuBarItems inspects only the
 * bar's direct children and names each by the first label text labelsOf finds under it. The focus
 * helpers both read the window's focus widget.
 */
#include "MenuBarState.h"

#include "WidgetSearch.h"

#include <gtk/gtk.h>

namespace {

GtkWidget* menuBarUnder(GtkWidget* root) {
  if (GTK_IS_POPOVER_MENU_BAR(root)) return root;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = menuBarUnder(child)) return found;
  }
  return nullptr;
}

std::string why(GtkStateFlags flags) {
  std::string out;
  if (flags & GTK_STATE_FLAG_PRELIGHT) out += " hovered";
  if (flags & GTK_STATE_FLAG_SELECTED) out += " selected";
  // Either focus flag counts, so an item whose descendant holds the focus is reported as focused
  // too.
  if (flags & (GTK_STATE_FLAG_FOCUSED | GTK_STATE_FLAG_FOCUS_WITHIN)) out += " focused";
  return out;
}

}  // namespace

std::vector<std::string> litMenuBarItems(Gtk::Window& window) {
  std::vector<std::string> lit;
  GtkWidget* bar = menuBarUnder(GTK_WIDGET(window.gobj()));
  if (bar == nullptr) return lit;
  for (GtkWidget* item = gtk_widget_get_first_child(bar); item; item = gtk_widget_get_next_sibling(item)) {
    const std::string reasons = why(gtk_widget_get_state_flags(item));
    if (reasons.empty()) continue;
    const std::vector<std::string> titles = labelsOf(*Glib::wrap(item));
    // An item without any label is shown as "?" so its reasons still appear.
    lit.push_back((titles.empty() ? std::string("?") : titles.front()) + ":" + reasons);
  }
  return lit;
}

bool focusInside(Gtk::Window& window, Gtk::Widget& menu) {
  Gtk::Widget* focus = window.get_focus();
  // Matches the menu itself as well as any widget it contains.
  return focus != nullptr && (focus == &menu || focus->is_ancestor(menu));
}

std::string focusDescription(Gtk::Window& window) {
  Gtk::Widget* focus = window.get_focus();
  if (focus == nullptr) return "nothing";
  const std::vector<std::string> texts = labelsOf(*focus);
  return std::string(G_OBJECT_TYPE_NAME(focus->gobj())) + (texts.empty() ? "" : " \"" + texts.front() + "\"");
}
