#pragma once
// The app's one table of keyboard shortcuts. Every text that shows a key
// (menus, tooltips, the shortcuts sheet, the release notes) is built from it,
// and the menus take their accelerators from it, so a key is named once.
// A terminal needs Ctrl for itself, so the app's commands use Ctrl+Shift.

#include <string>
#include <string_view>
#include <vector>

enum class Command {
  newSession,
  newTerminal,
  archive,
  closeWindow,
  allProjects,
  projectTab2,
  projectTab3,
  projectTab4,
  projectTab5,
  projectTab6,
  projectTab7,
  projectTab8,
  projectTab9,
  biggerText,
  smallerText,
  normalText,
  nextFile,
  previousFile,
  settings,
  shortcuts,
  drafts,
  copy,
  paste,
  selectAll,
};

struct Shortcut {
  Command command;
  /// As GTK accelerators, the first one shown ("<Control><Shift>n").
  std::vector<std::string_view> accelerators;
  /// The key as the app shows it ("Ctrl+Shift+N").
  std::string_view label;

  bool operator==(const Shortcut&) const = default;
};

/// One row of the Keyboard Shortcuts sheet.
struct ShortcutRow {
  std::string keys;
  std::string action;

  bool operator==(const ShortcutRow&) const = default;
};

namespace Shortcuts {

const std::vector<Shortcut>& all();
const Shortcut& of(Command command);
/// The shown key of a command: "Ctrl+Shift+N".
std::string label(Command command);
/// The shortcut of project tab `number` (1 is All projects), 1 to 9.
Command projectTab(int number);

/// The sheet's rows, in display order. Two keys of one row are set apart by
/// two blanks ("Ctrl++  Ctrl+-").
std::vector<ShortcutRow> sheetRows();

}  // namespace Shortcuts
