/*
 * Builds session terminals as ClaudeTerminalView widgets of the given size and font size.
 */
#include "Views/ClaudeTerminalViewFactory.h"

#include "Views/ClaudeTerminalView.h"

std::shared_ptr<SessionTerminal> ClaudeTerminalViewFactory::make(TerminalSize size, double fontSize) {
  return std::make_shared<ClaudeTerminalView>(size, fontSize);
}
