#pragma once
// Makes a row of items (a strip of tabs) one stop of the keyboard's Tab
// walk, as GTK's own notebook tabs are: Tab and Shift+Tab enter the row at
// its current item and leave it at once; inside, the arrow keys, Home and
// End move the keys from item to item without choosing any, and Return or
// Space chooses the one they are on (the item's own activation). Shift+F10
// or the Menu key opens the item's menu, where it has one.
//
// It does so by letting only one item take the focus: the one that holds
// it, or else the current one. A click moves nothing: the items are left
// as their owner made them (not taking the focus on a click).
//
// Owner: the widget that holds the row, which calls refresh() when the
// items or the current one change. Main thread only.

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/widget.h>

#include <functional>
#include <vector>

class RovingFocus {
 public:
  struct Parts {
    /// The items, in the order shown (first at the start of a line).
    std::function<std::vector<Gtk::Widget*>()> items;
    /// The chosen item, where the keys enter; null: the first.
    std::function<Gtk::Widget*()> current;
    /// Opens `item`'s menu from the keyboard; null: the items have none.
    std::function<void(Gtk::Widget& item)> menu;
  };

  /// Watches the keys and the focus within `row`, which holds the items.
  RovingFocus(Gtk::Widget& row, Parts parts);
  RovingFocus(const RovingFocus&) = delete;
  RovingFocus& operator=(const RovingFocus&) = delete;

  /// Lets the one item take the focus that should.
  void refresh();

  /// The item that holds its window's focus, or null.
  Gtk::Widget* focused() const;

  /// Gives the focus to `item` (one of the items), as the keys move it.
  void focus(Gtk::Widget& item);

 private:
  bool onKey(guint key, Gdk::ModifierType state);
  /// The item `by` steps from the focused one, or the first or last for
  /// `toEnd`; null when there is none to go to.
  Gtk::Widget* step(int by, bool toEnd) const;

  Gtk::Widget& row_;
  Parts parts_;
  Glib::RefPtr<Gtk::EventControllerKey> keys_;
  Glib::RefPtr<Gtk::EventControllerFocus> focusWatch_;
};
