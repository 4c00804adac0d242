// Test label: ui
// The wheel log is switched on by the environment, read once per process,
// so it has a test program of its own.
#include "Views/terminal/TerminalView.h"

#include "GuiHarness.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <cstdlib>

// Set while the program starts, before GTK's threads run.
const bool wheelLogAsked = ::setenv("PARLOWEN_WHEEL_LOG", "1", 1) == 0;

TEST(TerminalViewWheelLog, TheEnvironmentSwitchLogsOneLinePerHandledEvent) {
  ASSERT_TRUE(wheelLogAsked);
  Gtk::Window window;
  TerminalView view({80, 24}, 13);
  view.onSend = [](std::string_view) {};
  view.setIsAgent(true);
  view.feed("\x1b[?1000;1006h");
  window.set_child(view);
  showAndWait(window);
  const std::size_t before = loggedMessages().size();
  Xdo::wheel(view, 40, 40, false, 2);
  ASSERT_EQ(loggedMessages().size(), before + 2);
  EXPECT_TRUE(loggedMessages().back().starts_with("Parlowen wheel: scrollingDeltaY=1 precise=false speed=1 reports="))
      << loggedMessages().back();
  window.unset_child();
}
