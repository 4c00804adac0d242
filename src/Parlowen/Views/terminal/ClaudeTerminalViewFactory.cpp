/*
 * Makes each session terminal as a shared ClaudeTerminalView of the given grid and font size.
 */
#include "Views/terminal/ClaudeTerminalViewFactory.h"

#include "Views/terminal/ClaudeTerminalView.h"

std::shared_ptr<SessionTerminal> ClaudeTerminalViewFactory::make(TerminalSize size, double fontSize) {
  return std::make_shared<ClaudeTerminalView>(size, fontSize);
}
