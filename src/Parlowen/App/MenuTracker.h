#pragma once
// Tells the store while any popover menu of the app is open (the menu bar's,
// a link row's, the session list's): the one place that sets
// SessionStore::setMenuOpen(). It watches every GtkPopoverMenu being shown and
// hidden, whoever made it, so new menus need no wiring. One per app;
// main thread only.

#include "Views/kit/PopoverWatch.h"

#include <functional>

class MenuTracker {
 public:
  /// `onChange` is told true when the first menu opens and false when the
  /// last one closes.
  explicit MenuTracker(std::function<void(bool open)> onChange);

  bool anyOpen() const { return !menus_.shown().empty(); }

 private:
  std::function<void(bool)> onChange_;
  PopoverWatch menus_;
};
