// Test label: listview
// The list's window of made rows on ten thousand sessions, a third of them
// with a links line, so rows never made stand in the plan at a guessed
// height: after a jump by the scroll bar's slider (real X input) to the middle or
// the end, the rows the user sees stay where they are while the rows around
// them are made and measured, and each wheel step up (which makes the rows
// above) moves them by the same distance.
#include "StoreProbe.h"
#include "Views/list/SessionList.h"

#include "ShownListFixture.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/window.h>

namespace {

const Repo app{"/r/app", "app", 0};
constexpr int rowCount = 10'000;
constexpr int wheelSteps = 8;

struct JumpCase {
  std::string name;
  /// Where on the scroll bar the slider is dragged to, as a part of its height.
  double at;
};

std::ostream& operator<<(std::ostream& out, const JumpCase& item) { return out << item.name; }

/// A session row the user sees and where it is in the view.
struct Seen {
  std::string title;
  double y = 0;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) { return out << seen.title << " at " << seen.y; }

}  // namespace

class SessionListWindowTest : public ShownListTest, public ::testing::WithParamInterface<JumpCase> {
 protected:
  void SetUp() override {
    std::vector<RecordSpec> many;
    for (int i = 0; i < rowCount; ++i) many.push_back({.name = name(i), .minutesAgo = i});
    load({app}, many);
    StoreProbe::write(store->sessions).update([](std::vector<SessionRecord>& records) {
      for (std::size_t i = 0; i < records.size(); i += 3) {
        records[i].mergeRequests =
            std::vector<std::string>{"https://gitlab.example.com/g/app/-/merge_requests/" + std::to_string(i + 1)};
      }
    });
    show(420);
    waitForFrames(window);
  }

  /// The session row at `y` of the view and its top there.
  Seen seenAt(double y) {
    const double value = adjustment()->get_value();
    for (double at = y; at < y + 60; at += 2) {
      auto* row = dynamic_cast<SessionRowWidget*>(view->listBox().get_row_at_y(static_cast<int>(value + at)));
      if (!row) continue;
      graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
      EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(view->scroller().gobj()), &bounds));
      return {row->titleLabel().get_text(), bounds.origin.y};
    }
    ADD_FAILURE() << "no session row near " << y << " of the view";
    return {};
  }

  /// Waits until the scroll bar's move has ended.
  void waitUntilStill() { waitUntilScrolledStill(window, adjustment()); }
};

TEST_P(SessionListWindowTest, TheRowsInViewStayWhereTheyAreWhileTheRowsAroundThemAreMade) {
  Gtk::Scrollbar& bar = *view->scroller().get_vscrollbar();
  // The slider, at the top, dragged to its place: no row between is made.
  Xdo::buttonDown(bar, bar.get_width() / 2.0, 3);
  Xdo::hover(bar, bar.get_width() / 2.0, bar.get_height() * GetParam().at);
  Xdo::buttonUp();
  waitUntilStill();
  const Seen top = seenAt(0);
  waitForFrames(window, 4);
  EXPECT_EQ(seenAt(0), top) << "the rows in view moved once the rows around them were made";
  // Each wheel step up makes the rows coming within a screen of the view.
  const double middle = adjustment()->get_page_size() / 2;
  std::vector<double> moves;
  for (int step = 0; step < wheelSteps; ++step) {
    const Seen before = seenAt(middle);
    Xdo::wheel(view->listBox(), 100, adjustment()->get_value() + middle, true, 1);
    waitUntilStill();
    const Seen after = seenAt(before.y);
    ASSERT_FALSE(after.title.empty());
    // The row that was in the middle, where it went.
    int found = 0;
    for (double y = before.y; y < adjustment()->get_page_size(); y += 2) {
      const Seen at = seenAt(y);
      if (at.title == before.title) {
        moves.push_back(at.y - before.y);
        found = 1;
        break;
      }
    }
    ASSERT_EQ(found, 1) << "the row in the middle left the view after one wheel step";
  }
  // A wheel step is the same fraction of a page each time; the rows land on
  // whole pixels.
  for (double move : moves) EXPECT_NEAR(move, moves.front(), 1) << "a wheel step moved the rows by another distance";
  saveScreenshot(window, "session-list-window-" + GetParam().name);
}

// The wheel moves the rows under a still pointer, which tells them nothing:
// after each step only the row now under it shows its hover look (the
// Archive button where the time was).
using SessionListWheelTest = SessionListWindowTest;

TEST_F(SessionListWheelTest, OnlyTheRowUnderAStillPointerLooksHoveredAfterAWheelStep) {
  const double y = adjustment()->get_page_size() / 2;
  const auto rowUnderPointer = [&] {
    return dynamic_cast<SessionRowWidget*>(
        view->listBox().get_row_at_y(static_cast<int>(adjustment()->get_value() + y)));
  };
  // The rows with the list's hover look, and those with GTK's.
  const auto hovered = [&](bool gtks) {
    std::vector<std::string> titles;
    for (Gtk::Widget* child = view->listBox().get_first_child(); child; child = child->get_next_sibling()) {
      auto* row = dynamic_cast<SessionRowWidget*>(child);
      if (row == nullptr || !row->get_mapped()) continue;
      const bool prelit = (row->get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT;
      if (gtks ? prelit : row->hovering()) titles.push_back(row->titleLabel().get_text());
    }
    return titles;
  };
  Xdo::hover(view->listBox(), 100, adjustment()->get_value() + y);
  ASSERT_TRUE(runMainLoopUntil([&] { return rowUnderPointer() && rowUnderPointer()->hovering(); }));
  for (bool up : {false, false, true}) {
    Xdo::wheel(view->listBox(), 100, adjustment()->get_value() + y, up, 1);
    waitUntilStill();
    waitForFrames(window, 2);
    ASSERT_NE(rowUnderPointer(), nullptr);
    const std::vector<std::string> under{rowUnderPointer()->titleLabel().get_text()};
    EXPECT_EQ(hovered(false), under) << "the hover button";
    EXPECT_EQ(hovered(true), under) << "the hover background";
  }
  saveScreenshot(window, "session-list-hover-after-wheel");
  // The pointer then moves a row down at once: the row it leaves, which GTK
  // never saw it enter, drops its look too.
  Xdo::hover(view->listBox(), 100, adjustment()->get_value() + y + rowUnderPointer()->get_height() + 4);
  waitForFrames(window, 2);
  ASSERT_NE(rowUnderPointer(), nullptr);
  ASSERT_TRUE(runMainLoopUntil([&] {
    auto* row = dynamic_cast<SessionRowWidget*>(view->listBox().get_row_at_y(
        static_cast<int>(adjustment()->get_value() + y + rowUnderPointer()->get_height() + 4)));
    return row != nullptr && hovered(false) == std::vector<std::string>{row->titleLabel().get_text()} &&
           hovered(true) == hovered(false);
  })) << ::testing::PrintToString(hovered(false))
      << " " << ::testing::PrintToString(hovered(true));
}

INSTANTIATE_TEST_SUITE_P(TenThousandRows, SessionListWindowTest,
                         ::testing::Values(JumpCase{"Middle", 0.5}, JumpCase{"End", 0.995}),
                         [](const ::testing::TestParamInfo<JumpCase>& info) { return info.param.name; });

// A click on the scroll bar's trough glides the list there; the rows made on
// the way, measured otherwise than guessed, do not stop it short.
TEST_P(SessionListWindowTest, AClickOnTheTroughGlidesAllTheWayThere) {
  Gtk::Scrollbar& bar = *view->scroller().get_vscrollbar();
  Xdo::click(bar, bar.get_width() / 2.0, bar.get_height() * GetParam().at, 1);
  waitUntilStill();
  const double range = adjustment()->get_upper() - adjustment()->get_page_size();
  EXPECT_NEAR(adjustment()->get_value() / range, GetParam().at, 0.02);
  const Seen top = seenAt(0);
  waitForFrames(window, 4);
  EXPECT_EQ(seenAt(0), top) << "the rows in view moved once the rows around them were made";
}
