#pragma once
// Keeps each window's menu bar out of the pointer's reach while another
// popover of that window is open, and for a turn after it closed.
//
// GTK (4.8) files the pointer's place over a popover in the popover's own
// coordinates but with the popover's window. When the widget under the
// pointer goes away (a submenu's page slides in over it, a scroll bar is
// hidden, the popover itself closes), GTK looks for the widget at that place
// in the window instead, and tells it the pointer entered. Near a popover's
// top left corner that is the menu bar's first item, which then shows itself
// open and takes the keyboard from the menu that is open. A menu bar that
// takes no pointer input is passed over; while a popover is open the pointer
// belongs to the popover anyway. The menu bar's own menus are left alone.
//
// It watches every popover of the process being shown and hidden, so new
// popovers need no wiring. One per app; main thread only.

#include "Views/kit/PopoverWatch.h"
#include "base/ScopedConnection.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

class MenuBarShield {
 public:
  MenuBarShield();
  MenuBarShield(const MenuBarShield&) = delete;
  MenuBarShield& operator=(const MenuBarShield&) = delete;

 private:
  using BarRef = std::unique_ptr<GtkWidget, void (*)(gpointer)>;

  void popoverChanged(GtkWidget* popover, bool shown);
  void shield(GtkWidget* popover);
  void releaseLater();
  void release();
  /// Whether a popover shown now lies in `bar`'s window but not in `bar`.
  bool covered(GtkWidget* bar) const;

  PopoverWatch popovers_;
  /// The menu bars this made deaf to the pointer, each held until given back.
  std::vector<BarRef> shielded_;
  ScopedConnection release_;
};
