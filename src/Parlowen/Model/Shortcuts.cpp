/*
 * Keeps one static table of shortcuts, in sheet order, and answers every lookup from it. `of`
 * scans the table for a command, `label` copies that entry's shown key, and `projectTab` maps 1 to
 * 9 onto the commands from allProjects on. `sheetRows` walks the table once. It opens a row at
 * each shortcut with sheet text, folds each text-less one into the row before, then appends the
 * pointer gestures. A text-less shortcut therefore has to follow, in the table, the shortcut whose
 * row it joins.
 */
#include "Model/Shortcuts.h"

#include <stdexcept>

namespace {

// Each label is the first accelerator as GTK itself writes it, so the
// menus, which GTK labels, and every other text agree. Ctrl+Shift+/ arrives
// as Ctrl+? on layouts that put ? over /, hence both. A text starts a row of
// the Keyboard Shortcuts sheet; a shortcut without one joins the row before.
const std::vector<Shortcut> table{
    {Command::newSession, {"<Control><Shift>n"}, "Shift+Ctrl+N", "New Claude session in the selected session's folder"},
    {Command::newTerminal, {"<Control><Shift>t"}, "Shift+Ctrl+T", "New terminal in the selected session's folder"},
    {Command::archive, {"<Control><Shift>w"}, "Shift+Ctrl+W", "Archive the session you're looking at"},
    {Command::closeWindow, {"<Control><Shift>q"}, "Shift+Ctrl+Q", "Close the window"},
    {Command::drafts, {"<Control><Shift>d"}, "Shift+Ctrl+D", "Drafts of the session you're looking at"},
    {Command::allProjects, {"<Alt>1"}, "Alt+1", "All projects"},
    {Command::projectTab2, {"<Alt>2"}, "Alt+2", "Project tabs, in order"},
    {Command::projectTab3, {"<Alt>3"}, "Alt+3", {}, SheetJoin::range},
    {Command::projectTab4, {"<Alt>4"}, "Alt+4", {}, SheetJoin::range},
    {Command::projectTab5, {"<Alt>5"}, "Alt+5", {}, SheetJoin::range},
    {Command::projectTab6, {"<Alt>6"}, "Alt+6", {}, SheetJoin::range},
    {Command::projectTab7, {"<Alt>7"}, "Alt+7", {}, SheetJoin::range},
    {Command::projectTab8, {"<Alt>8"}, "Alt+8", {}, SheetJoin::range},
    {Command::projectTab9, {"<Alt>9"}, "Alt+9", {}, SheetJoin::range},
    {Command::nextPane,
     {"F6"},
     "F6",
     "Next or previous part of the window: the session list, the session's buttons, the terminal, the changes. "
     "Escape goes back to the terminal"},
    {Command::previousPane, {"<Shift>F6"}, "Shift+F6", {}, SheetJoin::pair},
    {Command::copy, {"<Control><Shift>c"}, "Shift+Ctrl+C", "Copy the terminal's selection"},
    {Command::paste, {"<Control><Shift>v", "<Shift>Insert"}, "Shift+Ctrl+V", "Paste into the terminal"},
    {Command::selectAll, {"<Control><Shift>a"}, "Shift+Ctrl+A", "Select all of the terminal"},
    {Command::biggerText,
     {"<Control>plus", "<Control>equal", "<Control>KP_Add"},
     "Ctrl++",
     "Bigger or smaller terminal text"},
    {Command::smallerText, {"<Control>minus", "<Control>KP_Subtract"}, "Ctrl+-", {}, SheetJoin::pair},
    {Command::normalText, {"<Control>0", "<Control>KP_0"}, "Ctrl+0", "Terminal text at its normal size"},
    {Command::nextFile, {"<Control><Shift>Down"}, "Shift+Ctrl+Down", "Next or previous file in Changes"},
    {Command::previousFile, {"<Control><Shift>Up"}, "Shift+Ctrl+Up", {}, SheetJoin::pair},
    {Command::settings, {"<Control>comma"}, "Ctrl+,", "Settings, including text sizes"},
    {Command::shortcuts, {"<Control><Shift>slash", "<Control>question"}, "Shift+Ctrl+/", "This list"},
};

}  // namespace

namespace Shortcuts {

const std::vector<Shortcut>& all() { return table; }

// A linear scan. Each of the 26 commands has a row in the table, so the throw only fires for a
// command added to the enum without one.
const Shortcut& of(Command command) {
  for (const Shortcut& shortcut : table) {
    if (shortcut.command == command) return shortcut;
  }
  throw std::logic_error("a command without a shortcut");
}

// Copied into a string, so the caller owns the text.
std::string label(Command command) { return std::string(of(command).label); }

Command projectTab(int number) {
  if (number < 1 || number > 9) throw std::out_of_range("project tabs have the keys 1 to 9");
  // Relies on allProjects and projectTab2 to projectTab9 standing in a row in the enum: 3 gives
  // allProjects + 2, which is projectTab3.
  return static_cast<Command>(static_cast<int>(Command::allProjects) + number - 1);
}

std::vector<ShortcutRow> sheetRows() {
  std::vector<ShortcutRow> rows;
  std::string rangeStart;
  for (const Shortcut& shortcut : table) {
    const std::string key(shortcut.label);
    // The first shortcut always opens a row, so rows.back() below always exists. rangeStart keeps
    // the key of the row's opening shortcut.
    if (rows.empty() || !shortcut.sheetText.empty()) {
      rows.push_back({key, std::string(shortcut.sheetText)});
      rangeStart = key;
    } else if (shortcut.join == SheetJoin::pair) {
      // Only `label`, the first accelerator, reaches the sheet, so extra accelerators such as
      // Shift+Insert for paste are not listed.
      rows.back().keys += "  " + key;
    } else {
      // Rewritten for each member of the range: Alt+3 gives "Alt+2 to Alt+3", and Alt+9 leaves
      // "Alt+2 to Alt+9".
      rows.back().keys = rangeStart + " to " + key;
    }
  }
  // Gestures have no Command, so they follow the table's rows by hand.
  rows.push_back(
      {"Ctrl+click  Shift+click", "Select several sessions, to drag them or use the right-click menu on all of them"});
  rows.push_back({"Right-click a session", "Sort its group by hand, then drag sessions into your own order"});
  return rows;
}

}  // namespace Shortcuts
