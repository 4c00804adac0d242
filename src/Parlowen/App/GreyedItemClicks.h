#pragma once
// Closes a popover menu that is clicked on one of its greyed items, as a
// click outside it would, so the keys go back to where they were before it
// opened. GTK leaves such a menu open and holding the keyboard: a user who
// clicked a greyed item and turned to type lost the first word to the menu,
// and the first Space pressed whichever item had its focus.
//
// It watches every GtkPopoverMenu of the process being shown, whoever made
// it (the menu bar's, the context menus, a menu button's), so new menus
// need no wiring. One per app; main thread only.

#include "Views/kit/PopoverWatch.h"

#include <gtk/gtk.h>

class GreyedItemClicks {
 public:
  GreyedItemClicks();
  GreyedItemClicks(const GreyedItemClicks&) = delete;
  GreyedItemClicks& operator=(const GreyedItemClicks&) = delete;

  /// Whether a click at `x`, `y` of `menu` lands on a greyed item.
  static bool onGreyedItem(GtkWidget* menu, double x, double y);

 private:
  static void watch(GtkWidget* menu);

  PopoverWatch menus_;
};
