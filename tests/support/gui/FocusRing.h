#pragma once
// Whether the keyboard focus shows where it is: the ring the widget that
// holds it draws, measured in its window as drawn, against that window
// drawn with no focus rings, by the measure of the Web Content Accessibility
// Guidelines for a focus indicator: an area at least that of a line 2 pixels
// thick round the widget whose pixels change by a contrast ratio of 3 or
// more.

#include <gtest/gtest.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>

/// What `widget`, which holds its window's keyboard focus with its ring
/// shown (as after a key), draws as a ring in and just around it. Saves
/// build/test-screenshots/<name>.png (the window, as the user sees it) and
/// <name>-no-ring.png (the same, its rings hidden). Style transitions are
/// held off while it measures, so each picture is a settled one.
::testing::AssertionResult showsFocusRing(Gtk::Widget& widget, const std::string& name);

/// Brings the keyboard into `area` of `window` with F6, as the user moves
/// between the window's panes, then walks the stops in it with Tab: each
/// must show its ring (saved as <name>-<n>). Returns how many stops it has.
int expectRingsWithin(Gtk::Window& window, Gtk::Widget& area, const std::string& name);
