#pragma once
// The app's one table of keyboard shortcuts. Every text that shows a key
// (menus, tooltips, the shortcuts sheet, the release notes) is built from it,
// and the menus take their accelerators from it, so a key is named once.
// A terminal needs Ctrl for itself, so the app's commands use Ctrl+Shift.
// The Keyboard Shortcuts sheet is built from the table too, so every key is
// on it.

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
  nextPane,
  previousPane,
};

/// How a shortcut without a text of its own shows on the sheet's row before.
enum class SheetJoin {
  /// After the row's keys: "Ctrl++  Ctrl+-".
  pair,
  /// As the end of a range that starts at the row's first key: "Alt+2 to Alt+9".
  range,
};

struct Shortcut {
  Command command;
  /// As GTK accelerators, the first one shown ("<Control><Shift>n").
  std::vector<std::string_view> accelerators;
  /// The first accelerator as GTK labels it ("Shift+Ctrl+N").
  std::string_view label;
  /// What the key does, as the shortcuts sheet says; empty: shown with the
  /// row before, as `join` says.
  std::string_view sheetText;
  SheetJoin join = SheetJoin::pair;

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
/// The shown key of a command: "Shift+Ctrl+N".
std::string label(Command command);
/// The shortcut of project tab `number` (1 is All projects), 1 to 9.
Command projectTab(int number);

/// The sheet's rows, in the table's order, then the pointer's gestures. Two
/// keys of one row are set apart by two blanks ("Ctrl++  Ctrl+-").
std::vector<ShortcutRow> sheetRows();

}  // namespace Shortcuts
