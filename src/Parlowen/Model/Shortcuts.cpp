#include "Model/Shortcuts.h"

#include <stdexcept>

namespace {

// Ctrl+Shift+/ arrives as Ctrl+? on layouts that put ? over /, hence both.
const std::vector<Shortcut> table{
    {Command::newSession, {"<Control><Shift>n"}, "Ctrl+Shift+N"},
    {Command::newTerminal, {"<Control><Shift>t"}, "Ctrl+Shift+T"},
    {Command::archive, {"<Control><Shift>w"}, "Ctrl+Shift+W"},
    {Command::closeWindow, {"<Control><Shift>q"}, "Ctrl+Shift+Q"},
    {Command::allProjects, {"<Alt>1"}, "Alt+1"},
    {Command::projectTab2, {"<Alt>2"}, "Alt+2"},
    {Command::projectTab3, {"<Alt>3"}, "Alt+3"},
    {Command::projectTab4, {"<Alt>4"}, "Alt+4"},
    {Command::projectTab5, {"<Alt>5"}, "Alt+5"},
    {Command::projectTab6, {"<Alt>6"}, "Alt+6"},
    {Command::projectTab7, {"<Alt>7"}, "Alt+7"},
    {Command::projectTab8, {"<Alt>8"}, "Alt+8"},
    {Command::projectTab9, {"<Alt>9"}, "Alt+9"},
    {Command::biggerText, {"<Control>plus", "<Control>equal", "<Control>KP_Add"}, "Ctrl++"},
    {Command::smallerText, {"<Control>minus", "<Control>KP_Subtract"}, "Ctrl+-"},
    {Command::normalText, {"<Control>0", "<Control>KP_0"}, "Ctrl+0"},
    {Command::nextFile, {"<Control><Shift>Down"}, "Ctrl+Shift+↓"},
    {Command::previousFile, {"<Control><Shift>Up"}, "Ctrl+Shift+↑"},
    {Command::settings, {"<Control>comma"}, "Ctrl+,"},
    {Command::shortcuts, {"<Control><Shift>slash", "<Control>question"}, "Ctrl+Shift+/"},
    {Command::drafts, {"<Control><Shift>d"}, "Ctrl+Shift+D"},
    {Command::copy, {"<Control><Shift>c"}, "Ctrl+Shift+C"},
    {Command::paste, {"<Control><Shift>v", "<Shift>Insert"}, "Ctrl+Shift+V"},
    {Command::selectAll, {"<Control><Shift>a"}, "Ctrl+Shift+A"},
};

std::string pair(Command first, Command second) { return Shortcuts::label(first) + "  " + Shortcuts::label(second); }

}  // namespace

namespace Shortcuts {

const std::vector<Shortcut>& all() { return table; }

const Shortcut& of(Command command) {
  for (const Shortcut& shortcut : table) {
    if (shortcut.command == command) return shortcut;
  }
  throw std::logic_error("a command without a shortcut");
}

std::string label(Command command) { return std::string(of(command).label); }

Command projectTab(int number) {
  if (number < 1 || number > 9) throw std::out_of_range("project tabs have the keys 1 to 9");
  return static_cast<Command>(static_cast<int>(Command::allProjects) + number - 1);
}

std::vector<ShortcutRow> sheetRows() {
  return {
      {label(Command::newSession), "New Claude session in the selected session's folder"},
      {label(Command::newTerminal), "New terminal in the selected session's folder"},
      {label(Command::archive), "Archive the session you're looking at"},
      {label(Command::closeWindow), "Close the window"},
      {label(Command::allProjects), "All projects"},
      {label(projectTab(2)) + " to " + label(projectTab(9)), "Project tabs, in order"},
      {pair(Command::biggerText, Command::smallerText), "Bigger or smaller terminal text"},
      {label(Command::normalText), "Terminal text at its normal size"},
      {pair(Command::nextFile, Command::previousFile), "Next or previous file in Changes"},
      {label(Command::settings), "Settings, including text sizes"},
      {label(Command::shortcuts), "This list"},
      {"Ctrl+click  Shift+click", "Select several sessions, to drag them or use the right-click menu on all of them"},
      {"Right-click a session", "Sort its group by hand, then drag sessions into your own order"},
  };
}

}  // namespace Shortcuts
