#pragma once
// The list's right-click menu as a description: entries with titles, enabled
// and on states, submenus and the action each runs. Built afresh from the
// store and the list's sections each time a menu opens; the view turns it
// into a popover menu. Main thread.

#include "List/SessionListModel.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

struct MenuEntry {
  enum class Kind { item, toggle, submenu, divider };

  Kind kind = Kind::item;
  std::string title;
  bool enabled = true;
  /// A toggle's state.
  bool on = false;
  /// A submenu's entries.
  std::vector<MenuEntry> entries;
  /// What choosing the entry does; a toggle passes its new state.
  std::function<void(bool)> action;
};

namespace SessionMenu {

/// The menu for the clicked sessions `ids`; empty when none of them has a
/// record.
std::vector<MenuEntry> build(SessionListModel& list, const std::set<Uuid>& ids);

}  // namespace SessionMenu
