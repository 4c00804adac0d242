#pragma once
// The session list's right-click menu: a popover menu over the list, built
// from the model's menu description for the row clicked (and the rows
// selected with it). The item chosen runs once the menu is gone.
//
// Owner: SessionList, which outlives it and lends it its list and model.
// Main thread.

#include "List/SessionListModel.h"
#include "Views/kit/ContextMenu.h"
#include "Views/list/SessionListBox.h"

class SessionRowMenu : public sigc::trackable {
 public:
  /// Opens the menu on a right-click in `list`.
  SessionRowMenu(SessionListBox& list, SessionListModel& model);

  /// Opens the menu for the row at `x`, `y` in the list, if it is a session's.
  void openAt(double x, double y);
  /// Opens the menu for `row`, pointing at it, as Shift+F10 or the Menu key
  /// on it does; false when it is not laid out in the list.
  bool openFor(Gtk::Widget& row);
  /// The menu open now, if any.
  Gtk::PopoverMenu* openMenu() { return menu_.menu(); }

 private:
  SessionListBox& list_;
  SessionListModel& model_;
  ContextMenu menu_;
};
