#pragma once
// How a window's menu bar looks while another menu of the window is open,
// for the tests of the app's menus: which of its items are lit (hovered,
// selected as if open, or holding the keyboard focus), and where the keys go.

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

/// Each item of `window`'s menu bar that is lit, as its title and why
/// ("Parlowen: selected focused"); empty when the bar is as it was.
std::vector<std::string> litMenuBarItems(Gtk::Window& window);

/// Whether the keyboard focus of `window` is on a widget inside `menu`.
bool focusInside(Gtk::Window& window, Gtk::Widget& menu);

/// The type and first text of the widget with the keyboard focus of
/// `window`, for failure messages.
std::string focusDescription(Gtk::Window& window);
