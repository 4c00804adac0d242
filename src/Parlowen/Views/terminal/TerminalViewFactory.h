#pragma once
// Makes the session store's terminals as VTE views. Main thread only.

#include "Model/SessionTerminal.h"

class TerminalViewFactory : public SessionTerminalFactory {
 public:
  std::shared_ptr<SessionTerminal> make(TerminalSize size, double fontSize) override;
};
