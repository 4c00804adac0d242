/*
 * Makes each session terminal as a TerminalView, shared with the caller.
 */
#include "Views/terminal/TerminalViewFactory.h"

#include "Views/terminal/TerminalView.h"

std::shared_ptr<SessionTerminal> TerminalViewFactory::make(TerminalSize size, double fontSize) {
  return std::make_shared<TerminalView>(size, fontSize);
}
