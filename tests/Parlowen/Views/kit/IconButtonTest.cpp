// Test label: ui
#include "Views/kit/IconButton.h"

#include "Views/kit/TextScale.h"

#include "GuiHarness.h"
#include "MainLoop.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

namespace {

// The button's whole box, padding included.
std::pair<int, int> outerSize(Gtk::Widget& widget) {
  // gtk_widget_compute_bounds with the widget as its own frame gives its border box, padding
  // included; when GTK cannot compute it the size reads as {0, 0}, which no check below accepts.
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget.gobj(), widget.gobj(), &bounds)) return {0, 0};
  return {static_cast<int>(std::lround(bounds.size.width)), static_cast<int>(std::lround(bounds.size.height))};
}

}  // namespace

TEST(IconButton, AClickRunsItsActionWithTooltipAndCursor) {
  TextScale::set(13);
  int clicks = 0;
  Gtk::Window window;
  window.add_css_class("scaled");
  Gtk::Box box{Gtk::Orientation::HORIZONTAL, 8};
  IconButton plain({"edit-copy-symbolic", "Copy", std::nullopt, std::nullopt, std::nullopt, 15, 28, 28},
                   [&] { ++clicks; });
  Gdk::RGBA red("#d93636");
  IconButton counted({"mail-unread-symbolic", "Drafts", "Drafts (Ctrl+Shift+D)", "3", red, 15, 28, 28}, [] {});
  box.append(plain);
  box.append(counted);
  window.set_child(box);
  showAndWait(window);

  EXPECT_EQ(plain.get_tooltip_text(), "Copy") << "the label is the tooltip without help";
  EXPECT_EQ(counted.get_tooltip_text(), "Drafts (Ctrl+Shift+D)");
  EXPECT_EQ(plain.get_cursor()->get_name(), "pointer");
  EXPECT_EQ(outerSize(plain), std::pair(28, 28));
  EXPECT_EQ(outerSize(counted).second, 28);
  EXPECT_GT(outerSize(counted).first, 28) << "a caption widens the button past its smallest width";
  // 6 points of padding on each side of the caption's row.
  EXPECT_EQ(outerSize(counted).first - counted.get_width(), 12);

  const auto shot = saveScreenshot(box, "icon-buttons");
  ASSERT_TRUE(shot);
  // More than 5 pixels within a tolerance of 40 of #d93636 must appear in the screenshot of the
  // box.
  EXPECT_GT(countPixels(shot, {0xd9, 0x36, 0x36, 255}, 40), 5) << "the caption and icon are drawn in the colour";

  Xdo::click(plain, 14, 14, 1);
  EXPECT_EQ(clicks, 1);
  // A click on the transparent corner of the button counts too.
  Xdo::click(plain, 2, 2, 1);
  EXPECT_EQ(clicks, 2);

  TextScale::set(20);
  // The size changes only after a relayout on the main loop, hence the wait: 28 × 20 / 13 is about
  // 43.08, which rounds to 43.
  EXPECT_TRUE(runMainLoopUntil([&] { return outerSize(plain) == std::pair(43, 43); })) << "28 points at scale 20/13";
  saveScreenshot(box, "icon-buttons-scaled");
  // Setting 13 back restores the base size for later tests, and the wait confirms the button
  // returns to 28 by 28.
  TextScale::set(13);
  EXPECT_TRUE(runMainLoopUntil([&] { return outerSize(plain) == std::pair(28, 28); }));
}
