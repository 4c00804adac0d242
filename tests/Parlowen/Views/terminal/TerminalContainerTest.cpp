// Test label: ui
#include "Views/terminal/TerminalContainer.h"

#include "GuiHarness.h"
#include "MainLoop.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <memory>

namespace {

// Two containers side by side and an entry to take the focus elsewhere.
struct Pane {
  Pane() {
    left.set_size_request(320, 200);
    right.set_size_request(320, 200);
    box.append(entry);
    box.append(left);
    box.append(right);
    left.onShown = [this] { ++leftShown; };
    right.onShown = [this] { ++rightShown; };
    window.set_child(box);
    showAndWait(window);
  }

  bool terminalHasFocus(TerminalView& view) {
    Gtk::Widget* focus = window.get_focus();
    return focus != nullptr && (focus == &view || focus->is_ancestor(view));
  }

  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::HORIZONTAL};
  Gtk::Entry entry;
  TerminalContainer left;
  TerminalContainer right;
  int leftShown = 0;
  int rightShown = 0;
};

}  // namespace

TEST(TerminalContainer, MovesAViewBetweenContainersKeepingItsScreen) {
  Pane pane;
  auto view = std::make_shared<TerminalView>(TerminalSize{80, 24}, 13);
  view->feed("\x1b[42m  kept  \x1b[0m");

  pane.left.adopt(*view);
  ASSERT_TRUE(runMainLoopUntil([&] { return pane.leftShown == 1; }));
  EXPECT_EQ(pane.left.view(), view.get());
  EXPECT_TRUE(pane.terminalHasFocus(*view));
  pane.left.adopt(*view);
  waitUntilIdle();
  EXPECT_EQ(pane.leftShown, 1) << "adopting the view shown already changes nothing";

  pane.right.adopt(*view);
  ASSERT_TRUE(runMainLoopUntil([&] { return pane.rightShown == 1; }));
  EXPECT_EQ(pane.left.view(), nullptr);
  EXPECT_EQ(pane.right.view(), view.get());
  EXPECT_TRUE(view->inWindow());
  // VTE takes in fed bytes on a timer of its own, so the cells are drawn a
  // few frames after the view is shown; bytes it had yet to take in when
  // the view left the first container were never drawn.
  const auto greenCells = [&] {
    const auto shot = saveScreenshot(pane.window, "terminal-container-moved");
    return shot ? countPixels(shot, {0, 205, 0, 255}, 60) : 0;
  };
  EXPECT_TRUE(runMainLoopUntil([&] { return greenCells() > 100; })) << "the green cells moved with the view";

  // A second view takes the place of the first, which leaves the window.
  auto other = std::make_shared<TerminalView>(TerminalSize{80, 24}, 13);
  pane.right.adopt(*other);
  ASSERT_TRUE(runMainLoopUntil([&] { return pane.rightShown == 2; }));
  EXPECT_FALSE(view->inWindow());
  EXPECT_EQ(pane.right.view(), other.get());

  // The store may drop a view while a container shows it.
  other.reset();
  EXPECT_EQ(pane.right.view(), nullptr);
}

TEST(TerminalContainer, HidingTakesTheFocusAndShowingGivesItBack) {
  Pane pane;
  auto view = std::make_shared<TerminalView>(TerminalSize{80, 24}, 13);
  pane.left.adopt(*view);
  ASSERT_TRUE(runMainLoopUntil([&] { return pane.terminalHasFocus(*view); }));

  pane.left.setHidden(true);
  EXPECT_FALSE(pane.terminalHasFocus(*view));
  EXPECT_TRUE(view->inWindow()) << "hidden, not gone";
  pane.left.setHidden(false);
  EXPECT_FALSE(pane.terminalHasFocus(*view)) << "the focus comes back on the next turn";
  ASSERT_TRUE(runMainLoopUntil([&] { return pane.terminalHasFocus(*view); }));

  // Adopted while hidden: told, but the focus stays where it was.
  pane.entry.grab_focus();
  pane.right.setHidden(true);
  pane.right.adopt(*view);
  ASSERT_TRUE(runMainLoopUntil([&] { return pane.rightShown == 1; }));
  EXPECT_FALSE(pane.terminalHasFocus(*view));
}
