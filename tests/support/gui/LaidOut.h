#pragma once
// Where a layout puts parts of its text, for tests of text whose direction
// mixes (a path with right-to-left parts).

#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <string>
#include <utility>
#include <vector>

/// The first label under `root`, shown or not, whose text holds `part`;
/// null when none.
Gtk::Label* labelHolding(Gtk::Widget& root, const std::string& part);

/// Where the first `part` of `layout`'s text is laid out, from its left to
/// its right edge, in Pango units; {0, 0} when the text lacks it.
std::pair<int, int> spanOf(const Glib::RefPtr<Pango::Layout>& layout, const std::string& part);

/// Expects each of `parts` laid out wholly to the right of the one before it.
void expectLaidOutInOrder(const Glib::RefPtr<Pango::Layout>& layout, const std::vector<std::string>& parts);
