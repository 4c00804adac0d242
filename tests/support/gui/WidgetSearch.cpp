/*
 * Searches a widget tree recursively through first-child and next-sibling links. findLabel prunes
 * hidden subtrees and matches the exact text. collectLabels and labelsOf visit every widget, and
 * sliding reports whether any stack under root has a transition running.
 */
#include "WidgetSearch.h"

#include <gtkmm/stack.h>

Gtk::Label* findLabel(Gtk::Widget& root, const std::string& text) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    // Skips the hidden widget's whole subtree, not only the widget itself.
    if (!child->get_visible()) continue;
    // Only widgets below root are tested; root itself never is.
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_text().raw() == text) return label;
    if (Gtk::Label* found = findLabel(*child, text)) return found;
  }
  return nullptr;
}

void collectLabels(Gtk::Widget& widget, std::vector<std::string>& texts) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    collectLabels(*child, texts);
  }
}

std::vector<std::string> labelsOf(Gtk::Widget& widget) {
  std::vector<std::string> texts;
  collectLabels(widget, texts);
  return texts;
}

bool sliding(Gtk::Widget& root) {
  // Any Gtk::Stack counts, whether or not it belongs to a popover menu.
  if (auto* stack = dynamic_cast<Gtk::Stack*>(&root); stack && stack->get_transition_running()) return true;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (sliding(*child)) return true;
  }
  return false;
}
