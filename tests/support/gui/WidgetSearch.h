#pragma once
// Finding labels in a widget tree, for tests that read what a view shows.

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>
#include <vector>

/// The first visible label under `root` whose text is `text` (open popovers
/// included: they hang below the widget they belong to); null when none.
Gtk::Label* findLabel(Gtk::Widget& root, const std::string& text);

/// Adds the text of every label under `widget`, shown or not, in tree order.
void collectLabels(Gtk::Widget& widget, std::vector<std::string>& texts);

/// The text of every label under `widget`, shown or not, in tree order.
std::vector<std::string> labelsOf(Gtk::Widget& widget);

/// Whether a page of a popover menu under `root` is still sliding in.
bool sliding(Gtk::Widget& root);
