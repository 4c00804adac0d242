// Test label: ui
#include "Views/kit/HoverCursor.h"
#include "Views/kit/TextScale.h"

#include "GuiHarness.h"
#include "MainLoop.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <limits>

namespace {

// The label gets a 12-point bold scaled font and the plain label keeps the window's font. Showing
// the window in the constructor lays out both labels before any measurement.
struct LabelWindow {
  explicit LabelWindow(bool scaled) {
    if (scaled) window.add_css_class("scaled");
    scaledFont(label, 12, Pango::Weight::BOLD);
    box.append(label);
    box.append(plain);
    window.set_child(box);
    showAndWait(window);
  }
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL};
  Gtk::Label label{"Scaled text"};
  Gtk::Label plain{"Window text"};
};

}  // namespace

TEST(TextScale, ScaledWindowsFollowLiveAndOthersStayAtOne) {
  // 13 is the base size, at which the scale is 1, as the check of TextScale::of below expects.
  TextScale::set(13);
  LabelWindow scaled(true);
  LabelWindow other(false);
  EXPECT_NEAR(fontPixels(scaled.label), 12, 0.01);
  // In a scaled window the unstyled label takes the base size, 13, rather than staying at the
  // default.
  EXPECT_NEAR(fontPixels(scaled.plain), 13, 0.01);
  EXPECT_NEAR(fontPixels(other.label), 12, 0.01);
  EXPECT_EQ(TextScale::of(scaled.label), 1.0);
  // The width at scale 1 is kept so the test can wait for the relayout after the scale change; 20
  // / 13 is about 1.54, well past the 1.3 the wait asks for.
  const int narrow = scaled.label.get_width();
  saveScreenshot(scaled.window, "text-scale-13");

  TextScale::set(20);
  EXPECT_TRUE(runMainLoopUntil([&] { return scaled.label.get_width() > narrow * 1.3; }));
  EXPECT_NEAR(TextScale::current(), 20.0 / 13, 1e-9);
  EXPECT_EQ(TextScale::of(scaled.label), TextScale::current());
  EXPECT_EQ(TextScale::of(other.label), 1.0);
  // 12 × 20 / 13 is about 18.46 pixels.
  EXPECT_NEAR(fontPixels(scaled.label), 12 * 20.0 / 13, 0.01);
  EXPECT_NEAR(fontPixels(scaled.plain), 20, 0.01);
  EXPECT_NEAR(fontPixels(other.label), 12, 0.01) << "outside the scaled windows the scale is 1";
  EXPECT_EQ(other.label.get_pango_context()->get_font_description().get_weight(), Pango::Weight::BOLD);
  saveScreenshot(scaled.window, "text-scale-20");
  // The size is set back to 13 so later tests start at scale 1.
  TextScale::set(13);
}

TEST(TextScale, HandEditedSizesStayWithinElevenToTwenty) {
  struct Case {
    double size;
    double scale;
  };
  // 40 is clamped to 20 and 2 to 11, while NaN and negative infinity both fall back to scale 1,
  // the scale of 13.
  for (const Case c : {Case{40, 20.0 / 13}, Case{2, 11.0 / 13}, Case{std::numeric_limits<double>::quiet_NaN(), 1},
                       Case{-std::numeric_limits<double>::infinity(), 1}, Case{15, 15.0 / 13}}) {
    TextScale::set(c.size);
    EXPECT_NEAR(TextScale::current(), c.scale, 1e-9) << c.size;
  }
  TextScale::set(13);
}

TEST(TextScale, MonospacedFontsAndCursors) {
  Gtk::Window window;
  Gtk::Label code{"let x = 1"};
  scaledFont(code, 14, Pango::Weight::NORMAL, FontDesign::monospaced);
  pointingHandCursor(code);
  window.set_child(code);
  showAndWait(window);
  EXPECT_NEAR(fontPixels(code), 14, 0.01);
  EXPECT_EQ(code.get_pango_context()->get_font_description().get_family(), "monospace");
  ASSERT_TRUE(code.get_cursor());
  EXPECT_EQ(code.get_cursor()->get_name(), "pointer");
  Gtk::Label divider;
  // The cursor is checked on a label that is never shown, so setting it does not depend on the
  // widget being mapped.
  resizeCursor(divider);
  EXPECT_EQ(divider.get_cursor()->get_name(), "col-resize");
}
