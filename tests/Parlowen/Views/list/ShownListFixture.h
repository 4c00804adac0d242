#pragma once
// A session list over a loaded store (ListTest), shown in a window of its
// own, with the places in it the list's view tests click and look at.

#include "Views/list/SessionList.h"

#include "../../List/ListFixture.h"
#include "GuiHarness.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

/// Where `widget` is in `target`'s coordinates.
inline graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& target) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), target.gobj(), &bounds));
  return bounds;
}

class ShownListTest : public ListTest {
 protected:
  /// Makes the list over the store and shows it in a window 340 wide and
  /// `height` high.
  void show(int height) {
    view = std::make_unique<SessionList>(store);
    window.set_default_size(340, height);
    window.set_child(*view);
    showAndWait(window);
  }

  void TearDown() override {
    window.unset_child();
    view.reset();
  }

  /// The name of the `i`th of many sessions: "s0007", so that names sort
  /// as their numbers do.
  static std::string name(int i) {
    std::string digits = std::to_string(i);
    return "s" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits;
  }

  Glib::RefPtr<Gtk::Adjustment> adjustment() { return view->scroller().get_vadjustment(); }

  /// Where a click on `row` lands, in the list box's coordinates: over its
  /// title, `fraction` of the way down.
  std::pair<double, double> middleOf(Gtk::Widget& row, double fraction = 0.5) {
    const graphene_rect_t bounds = boundsIn(row, view->listBox());
    return {bounds.origin.x + 60, bounds.origin.y + bounds.size.height * fraction};
  }

  Gtk::Window window;
  std::unique_ptr<SessionList> view;
};
