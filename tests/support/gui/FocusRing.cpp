/*
 * Checks a focus ring by drawing the window twice, its focus rings hidden and shown, and counting
 * the pixels in and just around the widget whose colour changes by a contrast ratio of 3 or more.
 * That count must reach four fifths of a 2-pixel line round the widget. expectRingsWithin steers
 * the keyboard with Xdo::key, F6 into an area, then Tab through its stops, and applies the check
 * to each.
 */
#include "FocusRing.h"

#include "GuiHarness.h"
#include "TextContrast.h"

#include <gdkmm/display.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

namespace {

// The contrast ratio a focus indicator's pixels need between the focused
// and the unfocused widget, and how far outside the widget a ring may lie.
constexpr double ringContrast = 3.0;
// Pixels counted reach this far outside the widget's bounds, where a ring drawn as an outline
// lies.
constexpr int ringReach = 4;

std::vector<guchar> pixels(const Glib::RefPtr<Gdk::Texture>& texture) {
  // Four bytes a pixel, rows packed with a stride of width * 4.
  std::vector<guchar> data(static_cast<std::size_t>(texture->get_width()) * texture->get_height() * 4);
  texture->download(data.data(), static_cast<gsize>(texture->get_width()) * 4);
  return data;
}

// The contrast ratio between two opaque pixels of a download (BGRA).
double pixelContrast(const guchar* a, const guchar* b) {
  // Indices 2, 1, 0 are red, green, blue in the BGRA download.
  return contrastRatio(a[2] / 255.0, a[1] / 255.0, a[0] / 255.0, b[2] / 255.0, b[1] / 255.0, b[0] / 255.0);
}

}  // namespace

::testing::AssertionResult showsFocusRing(Gtk::Widget& widget, const std::string& name) {
  auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
  // Precondition: the widget must already hold the focus with focus-visible on, as after a key
  // press.
  if (window == nullptr || window->get_focus() != &widget || !window->get_focus_visible()) {
    return ::testing::AssertionFailure() << name << ": the widget does not hold the focus with its ring shown";
  }
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window->gobj()), &bounds)) {
    return ::testing::AssertionFailure() << name << ": the widget has no place in its window";
  }
  // Transitions stay held until this returns, so neither picture catches a fade halfway.
  const HeldStyleTransitions held;
  // Ringless picture first, then the ringed one, which also leaves focus-visible on as the caller
  // had it.
  window->set_focus_visible(false);
  const Glib::RefPtr<Gdk::Texture> without = saveScreenshot(*window, name + "-no-ring");
  window->set_focus_visible(true);
  const Glib::RefPtr<Gdk::Texture> with = saveScreenshot(*window, name);
  if (!without || !with) return ::testing::AssertionFailure() << name << ": the window drew nothing";
  const std::vector<guchar> before = pixels(without), after = pixels(with);
  const int width = with->get_width(), height = with->get_height();
  // The measured box is clamped to the picture, so a widget at the window's edge reads no pixel
  // outside it.
  const int left = std::max(0, static_cast<int>(bounds.origin.x) - ringReach);
  const int top = std::max(0, static_cast<int>(bounds.origin.y) - ringReach);
  const int right = std::min(width, static_cast<int>(bounds.origin.x + bounds.size.width) + ringReach);
  const int bottom = std::min(height, static_cast<int>(bounds.origin.y + bounds.size.height) + ringReach);
  int changed = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
      if (pixelContrast(&before[at], &after[at]) >= ringContrast) ++changed;
    }
  }
  // A line 2 pixels thick round the widget, less its corners' rounding.
  const int line = 4 * static_cast<int>(bounds.size.width + bounds.size.height) - 16;
  // Four fifths of the line: 504 gives 403 pixels needed.
  const int needed = line * 4 / 5;
  if (changed >= needed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << G_OBJECT_TYPE_NAME(widget.gobj()) << " of "
                                       << bounds.size.width << "x" << bounds.size.height << " changes " << changed
                                       << " pixels by a contrast of " << ringContrast << ", a ring needs " << needed
                                       << " (state flags " << static_cast<int>(widget.get_state_flags()) << ")";
}

int expectRingsWithin(Gtk::Window& window, Gtk::Widget& area, const std::string& name) {
  // Caps that end the walk when F6 never reaches the area or Tab never cycles back.
  constexpr int mostPanes = 10;
  constexpr std::size_t mostStops = 20;
  const auto inside = [&] {
    Gtk::Widget* focus = window.get_focus();
    return focus != nullptr && (focus == &area || focus->is_ancestor(area));
  };
  // F6 is pressed until the focus sits in `area` or itself, at most 10 times.
  for (int pane = 0; pane < mostPanes && !inside(); ++pane) Xdo::key(window, "F6");
  EXPECT_TRUE(inside()) << name << ": F6 does not reach it";
  std::vector<Gtk::Widget*> stops;
  while (inside() && stops.size() < mostStops) {
    Gtk::Widget* focus = window.get_focus();
    // A stop seen before means Tab came round again, so the walk is complete; leaving the area
    // also ends it.
    if (std::find(stops.begin(), stops.end(), focus) != stops.end()) break;
    stops.push_back(focus);
    EXPECT_TRUE(showsFocusRing(*focus, name + "-" + std::to_string(stops.size())));
    Xdo::key(window, "Tab");
  }
  return static_cast<int>(stops.size());
}
