// Test label: ui
// The windowed list on rows of plain labels, driven by real input under
// Xvfb: scrolling through thousands of rows makes only those near the view,
// each showing its own row; rows that change height leave the rows in view,
// and a followed row wholly in view, where the user sees them; the rows
// changing under the view (and under a glide of the wheel) leave exactly
// the window's rows made, each filled with its row.
#include "Views/kit/WindowedList.h"

#include "GuiHarness.h"
#include "MainLoop.h"

#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int manyRows = 5'000;
constexpr int viewHeight = 400;

/// Rows of plain labels: a key and a text each, one line or more.
class LabelRows : public WindowedRows {
 public:
  struct Item {
    Uuid key;
    std::string text;
    bool shown = true;
  };

  void set(std::vector<Item> items) {
    items_ = std::move(items);
    rows_.clear();
    at_.clear();
    for (const Item& item : items_) {
      at_.emplace(item.key, rows_.size());
      rows_.push_back({.key = item.key, .heightKind = 0, .shown = item.shown});
    }
  }
  const std::vector<Item>& items() const { return items_; }

  std::size_t rowCount() const override { return rows_.size(); }
  const Row& row(std::size_t index) const override { return rows_[index]; }
  std::optional<std::size_t> indexOf(const Uuid& key) const override {
    auto found = at_.find(key);
    return found == at_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
  }
  WindowedRow* make(std::size_t index) override {
    ++madeSoFar;
    auto* row = Gtk::make_managed<WindowedRow>();
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    label->set_text(items_[index].text);
    row->set_child(*label);
    return row;
  }
  bool fill(WindowedRow& widget, std::size_t index) override {
    if (refused.contains(items_[index].key)) return false;
    static_cast<Gtk::Label*>(widget.get_child())->set_text(items_[index].text);
    return true;
  }
  std::optional<std::size_t> followed() const override { return followedKey ? indexOf(*followedKey) : std::nullopt; }
  bool holding() const override { return held; }

  std::optional<Uuid> followedKey;
  bool held = false;
  int madeSoFar = 0;
  /// Rows whose widget made before cannot show them (fill fails).
  std::set<Uuid> refused;

 private:
  std::vector<Item> items_;
  std::vector<Row> rows_;
  std::unordered_map<Uuid, std::size_t> at_;
};

/// Row `i`'s key: its number in the key's first bytes.
Uuid keyOf(int i) {
  Uuid key;
  const auto number = static_cast<std::uint32_t>(i);
  for (std::size_t byte = 0; byte < 4; ++byte) key.bytes[byte] = static_cast<std::uint8_t>(number >> (8 * byte));
  return key;
}

std::string textOf(int i) { return "row " + std::to_string(i); }

std::vector<LabelRows::Item> numbered(int count, int from = 0) {
  std::vector<LabelRows::Item> items;
  for (int i = from; i < from + count; ++i) items.push_back({keyOf(i), textOf(i)});
  return items;
}

std::string textOf(const WindowedRow& row) { return static_cast<const Gtk::Label*>(row.get_child())->get_text(); }

}  // namespace

class WindowedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller.set_child(box);
    window.set_child(scroller);
    window.set_default_size(300, viewHeight);
  }

  void TearDown() override { window.unset_child(); }

  /// Shows `items`; `sameRows` when only their texts changed.
  void showRows(std::vector<LabelRows::Item> items, bool sameRows = false) {
    rows.set(std::move(items));
    if (sameRows) {
      list.refill();
    } else {
      list.update();
    }
    if (!window.get_visible()) showAndWait(window);
    waitUntilStill();
  }

  Glib::RefPtr<Gtk::Adjustment> adjustment() { return scroller.get_vadjustment(); }

  /// Waits until the view has stood at one place.
  void waitUntilStill() { waitUntilScrolledStill(window, adjustment()); }

  /// The text of the row the user sees at `y` of the view, "" for none.
  std::string seenAt(double y) {
    auto* row = dynamic_cast<WindowedRow*>(box.get_row_at_y(static_cast<int>(adjustment()->get_value() + y)));
    return row && row->get_child() ? textOf(*row) : "";
  }

  /// Where `widget` is in the view: its top and bottom.
  std::pair<double, double> inView(Gtk::Widget& widget) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(scroller.gobj()), &bounds));
    return {bounds.origin.y, bounds.origin.y + bounds.size.height};
  }

  /// The made widgets are those of the window's shown rows, each showing
  /// its own row, and nothing else; the list box is as tall as the rows.
  void expectWindowMade() {
    const auto [first, last] = list.window();
    ASSERT_LE(first, last);
    ASSERT_LE(last, rows.rowCount());
    std::size_t shown = 0;
    for (std::size_t index = first; index < last; ++index) {
      if (!rows.items()[index].shown) continue;
      ++shown;
      WindowedRow* widget = list.widgetAt(index);
      ASSERT_NE(widget, nullptr) << "row " << index << " of the window has no widget";
      EXPECT_EQ(textOf(*widget), rows.items()[index].text);
      EXPECT_TRUE(widget->inWindow && widget->shown);
    }
    EXPECT_EQ(list.made().size(), shown) << "widgets of rows outside the window are still made";
    EXPECT_EQ(list.madeCount(), static_cast<int>(shown)) << "the list box holds other widgets";
    // Besides them the list box holds the two spacers and the widgets set
    // aside, hidden, no more of those than two windows of rows.
    int children = 0, hidden = 0;
    for (Gtk::Widget* child = box.get_first_child(); child; child = child->get_next_sibling()) {
      ++children;
      if (!child->get_visible()) ++hidden;
    }
    EXPECT_EQ(children, static_cast<int>(shown + list.spareCount()) + 2);
    EXPECT_EQ(hidden, static_cast<int>(list.spareCount())) << "a widget set aside shows";
    EXPECT_LE(list.spareCount(), static_cast<std::size_t>(2 * (3 * viewHeight / 24 + 1)));
    int minimum = 0, natural = 0, ignored = 0;
    box.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    EXPECT_EQ(natural, list.top(rows.rowCount())) << "the spacers stand for other heights";
  }

  Gtk::Window window;
  Gtk::ScrolledWindow scroller;
  Gtk::ListBox box;
  LabelRows rows;
  WindowedList list{scroller, box, rows};
};

// A jump by the scroll bar's slider and steps of the wheel: at every stop
// the row at the view's top is the one the rows' heights put there, and
// only the rows within a screen of the view have widgets.
TEST_F(WindowedListTest, ScrollingThroughThousandsOfRowsMakesOnlyTheRowsNearTheView) {
  showRows(numbered(manyRows));
  ASSERT_GT(list.top(1), 0);
  const int rowHeight = list.top(1);
  // The view and a screenful above and below it, and a row cut at each edge.
  const int bound = 3 * viewHeight / rowHeight + 4;
  const auto expectRight = [&](const std::string& where) {
    SCOPED_TRACE(where);
    expectWindowMade();
    EXPECT_LE(list.madeCount(), bound);
    const int top = static_cast<int>(adjustment()->get_value()) / rowHeight;
    EXPECT_EQ(seenAt(0.5), textOf(top));
    EXPECT_EQ(seenAt(adjustment()->get_page_size() - 1),
              textOf((static_cast<int>(adjustment()->get_value() + adjustment()->get_page_size()) - 1) / rowHeight));
  };
  expectRight("at the top");
  Gtk::Scrollbar& bar = *scroller.get_vscrollbar();
  for (double at : {0.5, 0.995, 0.2}) {
    Xdo::buttonDown(bar, bar.get_width() / 2.0,
                    bar.get_height() * adjustment()->get_value() / (adjustment()->get_upper()) + 3);
    Xdo::hover(bar, bar.get_width() / 2.0, bar.get_height() * at);
    Xdo::buttonUp();
    waitUntilStill();
    expectRight("slider dragged to " + std::to_string(at));
    for (bool up : {true, false, true}) {
      const double before = adjustment()->get_value();
      Xdo::wheel(box, 100, adjustment()->get_value() + viewHeight / 2.0, up, 3);
      waitUntilStill();
      EXPECT_NE(adjustment()->get_value(), before) << "the wheel did not scroll";
      expectRight(std::string("wheel ") + (up ? "up" : "down"));
    }
  }
  EXPECT_GT(adjustment()->get_value(), 0);
  EXPECT_LT(rows.madeSoFar, manyRows / 4) << "rows between the stops were made";
  saveScreenshot(window, "windowed-list-scrolled");
}

// Rows that grow or shrink as they are measured: the rows in view stay
// where they are, whatever changed above them, and the followed row stays
// wholly in view when it was; one the user scrolled away from is left.
struct HeightCase {
  std::string name;
  /// Which rows take a second line, by their place from the first row
  /// wholly in view (negative: above it; the row cut at the view's top,
  /// -1, keeps its top where it is).
  std::vector<int> grow;
  /// The followed row, from the row at the view's top; none for no row.
  std::optional<int> followed;
  /// Whether the followed row stays wholly in view (else the rows in view
  /// stay still).
  bool followedKept = false;
};

std::ostream& operator<<(std::ostream& out, const HeightCase& item) { return out << item.name; }

class WindowedListHeightTest : public WindowedListTest, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(WindowedListHeightTest, RowsChangingHeightLeaveTheRowsInViewWhereTheUserSeesThem) {
  showRows(numbered(400));
  const int rowHeight = list.top(1);
  Xdo::wheel(box, 100, viewHeight / 2.0, false, 10);
  waitUntilStill();
  ASSERT_GT(adjustment()->get_value(), 3.0 * rowHeight);
  // The row at the view's top, and the last row wholly in view.
  const int top = (static_cast<int>(adjustment()->get_value()) + rowHeight - 1) / rowHeight;
  const int bottom = static_cast<int>(adjustment()->get_value() + adjustment()->get_page_size()) / rowHeight - 1;
  const HeightCase& item = GetParam();
  if (item.followed) rows.followedKey = keyOf(*item.followed >= 0 ? bottom - *item.followed : top);
  WindowedRow* topRow = list.widgetAt(static_cast<std::size_t>(top));
  ASSERT_NE(topRow, nullptr);
  const double topBefore = inView(*topRow).first;
  std::vector<LabelRows::Item> items = rows.items();
  for (int from : item.grow) items[static_cast<std::size_t>(top + from)].text += "\nsecond line";
  showRows(items);
  waitForFrames(window, 3);
  expectWindowMade();
  if (item.followedKept) {
    WindowedRow* followed = list.widgetOf(*rows.followedKey);
    ASSERT_NE(followed, nullptr);
    const auto [followedTop, followedBottom] = inView(*followed);
    EXPECT_GE(followedTop, 0);
    EXPECT_LE(followedBottom, adjustment()->get_page_size()) << "the followed row is cut at the view's bottom";
  } else {
    EXPECT_EQ(inView(*topRow).first, topBefore) << "the rows in view moved";
  }
  saveScreenshot(window, "windowed-list-heights-" + item.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowedListHeightTest,
    ::testing::Values(HeightCase{"RowsAboveGrow", {-4, -3, -2}, std::nullopt, false},
                      HeightCase{"RowsInViewGrow", {0, 1, 2}, std::nullopt, false},
                      // The last row wholly in view grows past the bottom edge.
                      HeightCase{
                          "FollowedAtTheBottomGrows", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, true},
                      HeightCase{"RowsAboveTheFollowedGrow", {-2, 0, 2, 4, 6}, 1, true}),
    [](const ::testing::TestParamInfo<HeightCase>& info) { return info.param.name; });

// The rows change while the view is scrolled into them, and again in
// every frame of a glide of the wheel: rows gone before and in the view,
// rows come, rows hidden, every row gone and back. Each time the made
// widgets are exactly the window's, filled with their rows.
TEST_F(WindowedListTest, TheRowsChangingUnderTheViewLeaveExactlyTheWindowsRowsMade) {
  showRows(numbered(2'000));
  Gtk::Scrollbar& bar = *scroller.get_vscrollbar();
  Xdo::buttonDown(bar, bar.get_width() / 2.0, 3);
  Xdo::hover(bar, bar.get_width() / 2.0, bar.get_height() * 0.6);
  Xdo::buttonUp();
  waitUntilStill();
  const std::vector<std::pair<std::string, std::vector<LabelRows::Item>>> changes = {
      {"the first half gone", numbered(1'000, 1'000)},
      {"rows come before", numbered(3'000, -1'000)},
      {"every other row hidden",
       [] {
         std::vector<LabelRows::Item> items = numbered(3'000, -1'000);
         for (std::size_t i = 0; i < items.size(); i += 2) items[i].shown = false;
         return items;
       }()},
      {"renamed in place",
       [] {
         std::vector<LabelRows::Item> items = numbered(3'000, -1'000);
         for (LabelRows::Item& item : items) item.text += " (renamed)";
         return items;
       }()},
      {"a few left", numbered(5)},
      {"none", {}},
      {"back", numbered(2'000)},
  };
  for (const auto& [name, items] : changes) {
    SCOPED_TRACE(name);
    showRows(items, name == "renamed in place");
    expectWindowMade();
    for (const auto& [key, widget] : list.made()) {
      EXPECT_TRUE(rows.indexOf(key).has_value()) << "a widget is made for a row no longer there";
    }
  }
  // A glide of the wheel, the rows changing in every frame of it.
  const double before = adjustment()->get_value();
  Xdo::wheel(box, 100, viewHeight / 2.0, false, 20);
  int frame = 0;
  ASSERT_TRUE(runMainLoopUntil([&] {
    waitForFrames(window, 1);
    rows.set(numbered(2'000 - 10 * (++frame % 7)));
    list.update();
    return frame >= 30;
  }));
  waitUntilStill();
  EXPECT_GT(adjustment()->get_value(), before) << "the glide did not move the view";
  expectWindowMade();
  saveScreenshot(window, "windowed-list-changed");
}

// While the rows are held (a drag over them) no made widget is let go,
// however far the view goes; once let go, the window's rows alone stay.
TEST_F(WindowedListTest, HeldRowsKeepTheirWidgetsUntilLetGo) {
  showRows(numbered(1'000));
  const std::vector<Uuid> before = [&] {
    std::vector<Uuid> keys;
    for (const auto& [key, widget] : list.made()) keys.push_back(key);
    return keys;
  }();
  rows.held = true;
  Xdo::wheel(box, 100, viewHeight / 2.0, false, 40);
  waitUntilStill();
  ASSERT_GT(adjustment()->get_value(), 3.0 * viewHeight);
  for (const Uuid& key : before) EXPECT_NE(list.widgetOf(key), nullptr) << "a widget was let go while held";
  rows.held = false;
  list.relayout();
  waitUntilStill();
  expectWindowMade();
  EXPECT_EQ(list.widgetOf(before.front()), nullptr);
}

// Rows shown again after other rows (a switch to another project's list and
// back) take back the widgets they had, brought up to date with what
// changed meanwhile, rather than new ones; a widget that cannot show its
// row any more is made anew; a row that held the keys gives them to the
// list as it is set aside.
TEST_F(WindowedListTest, RowsShownAgainTakeBackTheirWidgets) {
  const std::vector<LabelRows::Item> first = numbered(30);
  showRows(first);
  std::unordered_map<Uuid, WindowedRow*> widgets = list.made();
  ASSERT_EQ(widgets.size(), first.size());
  // The keys on a row of the first rows, by a click on it.
  WindowedRow* clicked = list.widgetAt(5);
  ASSERT_NE(clicked, nullptr);
  Xdo::click(*clicked, 20, clicked->get_height() / 2.0, 1);
  ASSERT_TRUE(runMainLoopUntil([&] { return window.get_focus() == clicked; }));

  showRows(numbered(10, 1'000));
  expectWindowMade();
  EXPECT_EQ(list.spareCount(), first.size());
  EXPECT_EQ(window.get_focus(), &scroller) << "the keys went with the row set aside";
  const int madeBefore = rows.madeSoFar;

  // Back, each row renamed meanwhile, one whose widget cannot show it now.
  std::vector<LabelRows::Item> again = first;
  for (LabelRows::Item& item : again) item.text += " (renamed)";
  rows.refused.insert(keyOf(7));
  showRows(again);
  expectWindowMade();
  for (std::size_t index = 0; index < again.size(); ++index) {
    SCOPED_TRACE(again[index].text);
    WindowedRow* widget = list.widgetAt(index);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(textOf(*widget), again[index].text);
    if (index == 7) {
      EXPECT_NE(widget, widgets.at(again[index].key)) << "a widget that cannot show its row was taken back";
    } else {
      EXPECT_EQ(widget, widgets.at(again[index].key)) << "the row was made anew";
    }
  }
  EXPECT_EQ(rows.madeSoFar, madeBefore + 1);
  EXPECT_EQ(seenAt(0.5), again[0].text);
  saveScreenshot(window, "windowed-list-shown-again");
}
