// Test label: listview
// Every way of picking rows, through real X input, on a list of ten
// thousand sessions at its top, its middle and its end: exactly the rows the
// user picked change (in the store, in what the rows show and in the state
// file), the clicked row stays under the pointer, the list moves only when
// the user scrolls it, and the row menu is drawn at its row. Then two rows
// clicked in turn while the list changes under the pointer between each
// press and its release, as a line typed into a session's terminal makes
// it change: every click has picked its row once GTK has handled the release.
#include "StoreProbe.h"
#include "Views/list/SessionList.h"

#include "FocusRing.h"
#include "ShownListFixture.h"
#include "WidgetSearch.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

namespace {

const Repo app{"/r/app", "app", 0};
constexpr int rowCount = 10'000;
const std::string section = "/r/app\nmain";

enum class Where { top, middle, end };
enum class Action { click, ctrlClick, shiftClick, selectAll, menuItem, escape, drag };

struct PickCase {
  Where where;
  Action action;
};

std::ostream& operator<<(std::ostream& out, const PickCase& item) {
  static const char* const wheres[] = {"Top", "Middle", "End"};
  static const char* const actions[] = {"Click", "CtrlClick", "ShiftClick", "SelectAll", "MenuItem", "Escape", "Drag"};
  return out << wheres[static_cast<int>(item.where)] << actions[static_cast<int>(item.action)];
}

bool showsSelected(Gtk::Widget& row) {
  return (row.get_state_flags() & Gtk::StateFlags::SELECTED) != Gtk::StateFlags{};
}

}  // namespace

// The list shows 420 high: some twenty rows of the many.
constexpr int listHeight = 420;

class SessionListPickingTest : public ShownListTest {
 protected:
  /// `count` sessions, newest first, in one hand-sorted section.
  void showList(int count) {
    std::vector<RecordSpec> many;
    for (int i = 0; i < count; ++i) many.push_back({.name = name(i), .minutesAgo = i});
    load({app}, many);
    list->toggleHandSort(list->groups().front());
    // The store shows a session, as it does once the user worked with it.
    store->select(ids.at(name(0)));
    show(listHeight);
    waitForFrames(window);
  }

  double scrolled() { return adjustment()->get_value(); }

  /// Scrolls to `fraction` of the list, as the scroll bar does.
  void scrollTo(double fraction) {
    adjustment()->set_value((adjustment()->get_upper() - adjustment()->get_page_size()) * fraction);
    waitForFrames(window, 3);
  }

  /// The session row at `y` of the view (from its top), or null.
  SessionRowWidget* rowAtView(double y) {
    return dynamic_cast<SessionRowWidget*>(view->listBox().get_row_at_y(static_cast<int>(scrolled() + y)));
  }

  /// The session row nearest the middle of the view.
  SessionRowWidget& middleRow() {
    const double page = adjustment()->get_page_size();
    for (double offset = 0; offset < page / 2; offset += 4) {
      if (SessionRowWidget* row = rowAtView(page / 2 + offset)) return *row;
    }
    throw std::runtime_error("no session row in view");
  }

  void click(const Uuid& id, const std::string& keys = "", int button = 1) {
    SessionRowWidget* row = view->rowOf(id);
    ASSERT_TRUE(row) << "the row to click has no widget";
    const auto [x, y] = middleOf(*row);
    Xdo::click(view->listBox(), x, y, button, keys);
    waitForFrames(window);
  }

  /// The rows picked: in the model, in the store, and on every made row.
  void expectPicked(const std::set<Uuid>& rows, const std::string& what) {
    EXPECT_EQ(view->model().selectedRows(), rows) << what;
    EXPECT_TRUE(store->selectedId->has_value() && rows.contains(**store->selectedId)) << what;
    int wrong = 0;
    for (Gtk::Widget* child = view->listBox().get_first_child(); child; child = child->get_next_sibling()) {
      auto* row = dynamic_cast<SessionRowWidget*>(child);
      if (row && row->get_child_visible() && showsSelected(*row) != rows.contains(row->id())) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << what << ": rows in view that show the wrong pick";
  }

  /// Where the pointer is for a click on `row`, in the window.
  double pointerOver(Gtk::Widget& row) {
    const graphene_rect_t bounds = boundsIn(row, window);
    return bounds.origin.y + bounds.size.height / 2;
  }

  /// The list did not move, and `row` is still where the pointer is on
  /// screen (`atY`, in the window).
  void expectStill(double top, const Uuid& id, double atY) {
    EXPECT_EQ(scrolled(), top) << "the list moved";
    SessionRowWidget* under = view->rowOf(id);
    ASSERT_TRUE(under) << "the clicked row has no widget";
    const graphene_rect_t bounds = boundsIn(*under, window);
    EXPECT_TRUE(atY >= bounds.origin.y && atY < bounds.origin.y + bounds.size.height)
        << "the clicked row is no longer under the pointer";
  }
};

class PickingTable : public SessionListPickingTest, public ::testing::WithParamInterface<PickCase> {
 protected:
  void run();
  void menu(const Uuid& row, double top, bool choose);
  void drag(const Uuid& row, double top);
};

void PickingTable::run() {
  const PickCase& item = GetParam();
  showList(rowCount);
  const double fraction = item.where == Where::top ? 0 : item.where == Where::middle ? 0.5 : 1;
  scrollTo(fraction);
  const std::vector<Uuid> order = list->visibleRows();
  // A row other than the one the store shows, picked first where a case
  // builds on a pick.
  SessionRowWidget& target = middleRow();
  const Uuid row = target.id();
  const auto at = std::find(order.begin(), order.end(), row) - order.begin();
  const double top = scrolled();
  const double pointerY = pointerOver(target);
  switch (item.action) {
    case Action::click:
      click(row);
      expectPicked({row}, "a click");
      return expectStill(top, row, pointerY);
    case Action::ctrlClick: {
      const Uuid next = order.at(static_cast<std::size_t>(at + 1));
      click(row);
      click(next, "ctrl");
      expectPicked({row, next}, "a Ctrl-click");
      return expectStill(top, next, pointerOver(*view->rowOf(next)));
    }
    case Action::shiftClick: {
      click(row);
      // Two screens away, down from the top and the middle, up from the end.
      const double page = adjustment()->get_page_size();
      adjustment()->set_value(top + (item.where == Where::end ? -2 : 2) * page);
      waitForFrames(window, 3);
      const Uuid far = middleRow().id();
      const double farTop = scrolled();
      const double farY = pointerOver(*view->rowOf(far));
      click(far, "shift");
      const auto farAt = std::find(order.begin(), order.end(), far) - order.begin();
      const auto [first, last] = std::minmax(at, farAt);
      expectPicked(std::set<Uuid>(order.begin() + first, order.begin() + last + 1), "a Shift-click");
      EXPECT_GT(last - first, 10) << "the range spans two screens";
      return expectStill(farTop, far, farY);
    }
    case Action::selectAll:
      click(row);
      // As Edit › Select All asks the focused widget: the list, or a row.
      EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(view->rowOf(row)->gobj()), "selection.select-all", nullptr));
      waitForFrames(window);
      expectPicked(std::set<Uuid>(order.begin(), order.end()), "Select All");
      EXPECT_LT(view->madeRows(), 100) << "picked rows out of view need no widgets";
      return expectStill(top, row, pointerY);
    case Action::menuItem:
      return menu(row, top, true);
    case Action::escape:
      return menu(row, top, false);
    case Action::drag:
      return drag(row, top);
  }
}

void PickingTable::menu(const Uuid& row, double top, bool choose) {
  const Uuid shown = **store->selectedId;
  const double pointerY = pointerOver(*view->rowOf(row));
  click(row, "", 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->openMenu() && view->openMenu()->get_mapped(); }));
  waitUntilOnScreen(*view->openMenu());
  saveScreenScreenshot(std::string("session-list-picking-menu-") + testing::PrintToString(GetParam()));
  expectStill(top, row, pointerY);
  // The menu points at its row, and its surface lies next to the row.
  Gtk::PopoverMenu& popover = *view->openMenu();
  Gdk::Rectangle pointing;
  ASSERT_TRUE(popover.get_pointing_to(pointing));
  const graphene_rect_t rowBounds = boundsIn(*view->rowOf(row), window);
  graphene_point_t pointed =
      GRAPHENE_POINT_INIT(static_cast<float>(pointing.get_x()), static_cast<float>(pointing.get_y()));
  graphene_point_t inWindow;
  ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(popover.get_parent()->gobj()), GTK_WIDGET(window.gobj()), &pointed,
                                       &inWindow));
  EXPECT_TRUE(inWindow.y >= rowBounds.origin.y && inWindow.y <= rowBounds.origin.y + rowBounds.size.height)
      << "the menu points at " << inWindow.y << ", its row spans " << rowBounds.origin.y << " +"
      << rowBounds.size.height;
  const int surfaceY = gdk_popup_get_position_y(GDK_POPUP(popover.get_surface()->gobj()));
  const int menuHeight = popover.get_height();
  EXPECT_TRUE(surfaceY <= rowBounds.origin.y + rowBounds.size.height + 16 &&
              surfaceY + menuHeight >= rowBounds.origin.y - 16)
      << "the menu is drawn at " << surfaceY << " +" << menuHeight << ", away from its row at " << rowBounds.origin.y;
  if (choose) {
    Gtk::Label* item = findLabel(popover, "Mark as Done");
    ASSERT_TRUE(item);
    const graphene_rect_t itemBounds = boundsIn(*item, popover);
    Xdo::click(popover, itemBounds.origin.x + 4, itemBounds.origin.y + itemBounds.size.height / 2, 1);
  } else {
    Xdo::key(window, "Escape");
  }
  ASSERT_TRUE(runMainLoopUntil([&] { return !view->openMenu(); }));
  waitForFrames(window);
  EXPECT_EQ(scrolled(), top) << "the list moved once the menu closed";
  int done = 0;
  for (const SessionRecord& record : *store->sessions) done += record.isDone() ? 1 : 0;
  EXPECT_EQ(done, choose ? 1 : 0);
  EXPECT_EQ(store->record(row)->isDone(), choose);
  // The state file holds the same: the one row done, or none.
  store->save();
  auto savedDone = [&] {
    std::set<Uuid> done;
    for (const SessionRecord& record : PersistedState::load(stateFile()).state.sessions) {
      if (record.isDone()) done.insert(record.id);
    }
    return done;
  };
  const std::set<Uuid> expectedDone = choose ? std::set<Uuid>{row} : std::set<Uuid>{};
  EXPECT_TRUE(runMainLoopUntil([&] { return savedDone() == expectedDone; })) << "the state file";
  EXPECT_EQ(**store->selectedId, shown) << "a menu picks nothing";
  // A click at the same place then picks the same row.
  click(row);
  expectPicked({row}, "a click after the menu");
}

void PickingTable::drag(const Uuid& row, double top) {
  const std::vector<Uuid> before = store->visibleRows();
  const auto at = std::find(before.begin(), before.end(), row) - before.begin();
  const bool up = GetParam().where == Where::end;
  const Uuid onto = before.at(static_cast<std::size_t>(at + (up ? -2 : 2)));
  const auto [x0, y0] = middleOf(*view->rowOf(row));
  XdoDrag::press(view->listBox(), x0, y0);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->model().dragging(); }, std::chrono::seconds(3)));
  const auto [x1, y1] = middleOf(*view->rowOf(onto));
  XdoDrag::moveTo(view->listBox(), x1, y1);
  XdoDrag::release();
  ASSERT_TRUE(runMainLoopUntil([&] { return !view->model().dragging(); }, std::chrono::seconds(3)));
  waitForFrames(window, 3);
  // The dragged row lands past the row it was dropped on; no other moves.
  std::vector<Uuid> expected = before;
  expected.erase(expected.begin() + at);
  const auto ontoAt = std::find(expected.begin(), expected.end(), onto) - expected.begin();
  expected.insert(expected.begin() + ontoAt + (up ? 0 : 1), row);
  EXPECT_TRUE(store->visibleRows() == expected) << "the drop moved other rows";
  EXPECT_EQ(scrolled(), top) << "the list moved";
  // Only the row under the pointer shows its hover look.
  int hovering = 0;
  for (Gtk::Widget* child = view->listBox().get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* shown = dynamic_cast<SessionRowWidget*>(child); shown && shown->hovering()) {
      ++hovering;
      EXPECT_EQ(shown, rowAtView(y1 - scrolled())) << "a row away from the pointer keeps its hover look";
    }
  }
  EXPECT_LE(hovering, 1);
}

TEST_P(PickingTable, ExactlyThePickedRowsChangeAndTheListStaysWhereTheUserPutIt) {
  run();
  saveScreenshot(window, "session-list-picking-" + testing::PrintToString(GetParam()));
}

std::vector<PickCase> everyCase() {
  std::vector<PickCase> cases;
  for (Where where : {Where::top, Where::middle, Where::end}) {
    for (Action action : {Action::click, Action::ctrlClick, Action::shiftClick, Action::selectAll, Action::menuItem,
                          Action::escape, Action::drag}) {
      cases.push_back({where, action});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TenThousandRows, PickingTable, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<PickCase>& info) {
                           return testing::PrintToString(info.param);
                         });

enum class Key { home, end, pageDown, pageUp, shiftEnd, ctrlSpace, shiftF10, menu };

struct KeyCase {
  Where where;
  Key key;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& item) {
  static const char* const wheres[] = {"Top", "Middle", "End"};
  static const char* const keys[] = {"Home", "End", "PageDown", "PageUp", "ShiftEnd", "CtrlSpace", "ShiftF10", "Menu"};
  return out << wheres[static_cast<int>(item.where)] << keys[static_cast<int>(item.key)];
}

class KeysTable : public SessionListPickingTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  /// The row the keys moved to: picked and shown with the keys, in view.
  void expectCursorShown(const Uuid& id) {
    SessionRowWidget* row = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
      row = view->rowOf(id);
      return row != nullptr && row->get_mapped() && window.get_focus() == row;
    })) << "the keys did not follow to the row they moved to: it is "
        << (row ? "" : "not ") << "made, the keys are in "
        << (window.get_focus() ? G_OBJECT_TYPE_NAME(window.get_focus()->gobj()) : "nothing");
    waitForFrames(window);
    const graphene_rect_t bounds = boundsIn(*row, view->listBox());
    EXPECT_TRUE(bounds.origin.y >= scrolled() - 1 &&
                bounds.origin.y + bounds.size.height <= scrolled() + adjustment()->get_page_size() + 1)
        << "the row the keys moved to is out of view";
  }

  /// The menu a key opened: for `id`'s row, pointing at it; Escape closes it
  /// and gives the keys back to the row, the pick unchanged.
  void expectMenuOn(const Uuid& id) {
    ASSERT_TRUE(runMainLoopUntil([&] { return view->openMenu() && view->openMenu()->get_mapped(); }))
        << "the key opened no menu";
    waitUntilOnScreen(*view->openMenu());
    saveScreenScreenshot("session-list-keys-" + testing::PrintToString(GetParam()));
    Gdk::Rectangle pointing;
    ASSERT_TRUE(view->openMenu()->get_pointing_to(pointing));
    EXPECT_EQ(view->listBox().get_row_at_y(pointing.get_y()), view->rowOf(id)) << "the menu points at another row";
    EXPECT_TRUE(findLabel(*view->openMenu(), "Mark as Done")) << "not the session's menu";
    Xdo::key(window, "Escape");
    ASSERT_TRUE(runMainLoopUntil([&] { return !view->openMenu(); }));
    expectPicked({id}, "a menu picks nothing");
    expectCursorShown(id);
  }
};

TEST_P(KeysTable, TheListsOwnKeysPickAndShowRowsWhetherOrNotTheyAreMade) {
  const KeyCase& item = GetParam();
  showList(rowCount);
  scrollTo(item.where == Where::top ? 0 : item.where == Where::middle ? 0.5 : 1);
  const std::vector<Uuid> order = list->visibleRows();
  const auto last = static_cast<std::ptrdiff_t>(order.size()) - 1;
  SessionRowWidget& target = middleRow();
  const Uuid row = target.id();
  const auto at = std::find(order.begin(), order.end(), row) - order.begin();
  click(row);
  ASSERT_TRUE(view->focusPane());
  ASSERT_EQ(window.get_focus(), view->rowOf(row));
  // The rows a page holds, from one row's top to the next one's.
  const double page = adjustment()->get_page_size();
  const Uuid next = order.at(static_cast<std::size_t>(at + (at == last ? -1 : 1)));
  const double pitch =
      std::abs(boundsIn(*view->rowOf(next), view->listBox()).origin.y - boundsIn(target, view->listBox()).origin.y);
  const auto pageRows = static_cast<std::ptrdiff_t>(page / pitch);
  switch (item.key) {
    case Key::home:
      Xdo::key(window, "Home");
      expectPicked({order.front()}, "Home");
      return expectCursorShown(order.front());
    case Key::end:
      Xdo::key(window, "End");
      expectPicked({order.back()}, "End");
      return expectCursorShown(order.back());
    case Key::pageDown:
    case Key::pageUp: {
      const bool down = item.key == Key::pageDown;
      Xdo::key(window, down ? "Page_Down" : "Page_Up");
      const std::set<Uuid> picked = view->model().selectedRows();
      ASSERT_EQ(picked.size(), 1u) << "a page key picks one row";
      const auto to = std::find(order.begin(), order.end(), *picked.begin()) - order.begin();
      const std::ptrdiff_t expected = std::clamp<std::ptrdiff_t>(at + (down ? pageRows : -pageRows), 0, last);
      EXPECT_LE(std::abs(to - expected), 1) << "moved from row " << at << " to " << to << ", a page is " << pageRows;
      return expectCursorShown(*picked.begin());
    }
    case Key::shiftEnd:
      Xdo::key(window, "shift+End");
      expectPicked(std::set<Uuid>(order.begin() + at, order.end()), "Shift+End");
      EXPECT_LT(view->madeRows(), 100) << "picked rows out of view need no widgets";
      return expectCursorShown(order.back());
    case Key::ctrlSpace: {
      // Ctrl moves the cursor alone; Ctrl+Space adds its row, then lets it go.
      const bool up = item.where == Where::end;
      const Uuid other = order.at(static_cast<std::size_t>(at + (up ? -2 : 2)));
      for (int step = 0; step < 2; ++step) Xdo::key(window, up ? "ctrl+Up" : "ctrl+Down");
      expectPicked({row}, "Ctrl and an arrow");
      expectCursorShown(other);
      // The cursor's row is picked by nothing: its ring alone shows where the keys are.
      EXPECT_TRUE(showsFocusRing(*view->rowOf(other), "session-list-keys-cursor-" + testing::PrintToString(item)));
      Xdo::key(window, "ctrl+space");
      expectPicked({row, other}, "Ctrl+Space");
      Xdo::key(window, "ctrl+space");
      return expectPicked({row}, "Ctrl+Space again");
    }
    case Key::shiftF10:
      Xdo::key(window, "shift+F10");
      return expectMenuOn(row);
    case Key::menu:
      Xdo::key(window, "Menu");
      return expectMenuOn(row);
  }
}

std::vector<KeyCase> everyKeyCase() {
  std::vector<KeyCase> cases;
  for (Where where : {Where::top, Where::middle, Where::end}) {
    for (Key key :
         {Key::home, Key::end, Key::pageDown, Key::pageUp, Key::shiftEnd, Key::ctrlSpace, Key::shiftF10, Key::menu}) {
      cases.push_back({where, key});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TenThousandRows, KeysTable, ::testing::ValuesIn(everyKeyCase()),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return testing::PrintToString(info.param);
                         });

// The menu keys on a row the user scrolled far from, its widget let go: the
// list scrolls back to it and the menu opens on it.
TEST_F(SessionListPickingTest, TheMenuKeyOpensTheMenuOfARowScrolledFarAway) {
  showList(rowCount);
  const std::vector<Uuid> order = list->visibleRows();
  ASSERT_TRUE(view->focusPane());
  scrollTo(0.5);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->rowOf(order[0]) == nullptr; })) << "the first row is kept";
  Xdo::key(window, "Menu");
  ASSERT_TRUE(runMainLoopUntil([&] { return view->openMenu() && view->openMenu()->get_mapped(); }))
      << "the key opened no menu";
  Gdk::Rectangle pointing;
  ASSERT_TRUE(view->openMenu()->get_pointing_to(pointing));
  EXPECT_EQ(view->listBox().get_row_at_y(pointing.get_y()), view->rowOf(order[0]));
  Xdo::key(window, "Escape");
  ASSERT_TRUE(runMainLoopUntil([&] { return !view->openMenu(); }));
}

// Two sessions; before each click the one shown gets a line, and its status
// moves its row to another section while the button is down, as the agent's
// answer does: the rows under the still pointer change between the press
// and the release.
TEST_F(SessionListPickingTest, EveryOneOfTwoHundredClicksPicksItsRowWhileTheListChangesUnderIt) {
  load({app}, {{.name = "a", .state = SessionState::idle, .minutesAgo = 1},
               {.name = "b", .state = SessionState::idle, .minutesAgo = 2}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  show(listHeight);
  store->select(ids["a"]);
  waitForFrames(window);
  int missed = 0;
  for (int click = 0; click < 200; ++click) {
    // The press goes where the row is laid out now, after the last pick.
    waitUntilIdle();
    const Uuid shown = **store->selectedId;
    const Uuid other = shown == ids["a"] ? ids["b"] : ids["a"];
    const auto laidOut = [&] {
      std::vector<double> tops;
      for (const Uuid& id : {shown, other}) tops.push_back(view->rowOf(id) ? middleOf(*view->rowOf(id)).second : -1);
      return tops;
    };
    const std::vector<double> before = laidOut();
    ASSERT_TRUE(view->rowOf(other));
    const auto [x, y] = middleOf(*view->rowOf(other));
    Xdo::buttonDown(view->listBox(), x, y);
    // The shown session starts working, or goes back to waiting: its row
    // moves between the sections above and below the other one.
    const SessionState next =
        store->record(shown)->state == SessionState::working ? SessionState::idle : SessionState::working;
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
      for (SessionRecord& record : records) {
        if (record.id == shown) record.state = next;
      }
    });
    // The release comes once the rows are laid out anew: another row, or
    // a section's header, is under the still pointer then.
    ASSERT_TRUE(runMainLoopUntil([&] { return laidOut() != before; }))
        << "click " << click << ": the rows did not move";
    Xdo::buttonUp();
    // GTK has handled the release and what it left for an idle turn.
    if (*store->selectedId != other || view->model().selectedRows() != std::set<Uuid>{other}) {
      ++missed;
      ADD_FAILURE() << "click " << click << " missed; the press was at " << y << ", the row is at "
                    << middleOf(*view->rowOf(other)).second;
    }
  }
  EXPECT_EQ(missed, 0) << "of 200 clicks";
}

// A selection the store makes on its own (a notification clicked, a new
// session, Restore & Resume) scrolls the list just enough to show its row,
// once; the user's own clicks and a later status tick leave it where it is.
TEST_F(SessionListPickingTest, ASelectionTheStoreMakesIsScrolledJustIntoView) {
  showList(rowCount);
  const std::vector<Uuid> order = list->visibleRows();
  for (const std::size_t at : {std::size_t{9'990}, std::size_t{40}, std::size_t{9'999}}) {
    SCOPED_TRACE(at);
    store->select(order[at]);
    ASSERT_TRUE(runMainLoopUntil([&] { return view->rowOf(order[at]) && view->rowOf(order[at])->get_mapped(); }));
    waitForFrames(window);
    const graphene_rect_t bounds = boundsIn(*view->rowOf(order[at]), view->listBox());
    const double top = scrolled();
    const double page = adjustment()->get_page_size();
    EXPECT_TRUE(bounds.origin.y >= top && bounds.origin.y + bounds.size.height <= top + page)
        << "the row is not in view";
    // Just enough: the row sits at the edge it came in from.
    EXPECT_TRUE(std::abs(bounds.origin.y - top) < 1 || std::abs(bounds.origin.y + bounds.size.height - top - page) < 1)
        << "scrolled further than needed";
    // A status change of the shown session moves nothing.
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
      for (SessionRecord& record : records) {
        if (record.id == order[at]) record.state = SessionState::working;
      }
    });
    waitUntilIdle();
    waitForFrames(window);
    EXPECT_EQ(scrolled(), top) << "a status change moved the list";
  }
  expectPicked({order[9'999]}, "the last selection");
}

// The keys stay in the list while the row that holds them is let go (the
// user scrolled far from it): the next arrow steps from it, and the keys
// follow to the row it reaches, made on the way.
TEST_F(SessionListPickingTest, TheArrowsStepOnAfterTheFocusedRowWasScrolledFarAway) {
  showList(rowCount);
  const std::vector<Uuid> order = list->visibleRows();
  ASSERT_TRUE(view->focusPane());
  ASSERT_EQ(window.get_focus(), view->rowOf(order[0]));
  scrollTo(0.5);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->rowOf(order[0]) == nullptr; })) << "the first row is kept";
  Xdo::key(window, "Down");
  ASSERT_TRUE(runMainLoopUntil([&] { return *store->selectedId == order[1]; })) << "the arrow went nowhere";
  EXPECT_TRUE(runMainLoopUntil([&] {
    SessionRowWidget* row = view->rowOf(order[1]);
    return row != nullptr && window.get_focus() == row;
  })) << "the keys did not follow to the row";
  Xdo::key(window, "Down");
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->selectedId == order[2]; }));
}

// With nothing selected the header speaks of all projects, and its start
// buttons open their menus; the first pick gives it a project and buttons
// that start a session there. The header keeps its height, so the clicked
// row stays under the pointer.
TEST_F(SessionListPickingTest, TheFirstPickLeavesTheClickedRowUnderThePointer) {
  std::vector<RecordSpec> few;
  for (int i = 0; i < 12; ++i) few.push_back({.name = name(i), .minutesAgo = i});
  load({app}, few);
  show(listHeight);
  waitForFrames(window);
  ASSERT_FALSE(store->selectedId->has_value());
  SessionRowWidget& target = middleRow();
  const Uuid row = target.id();
  const double headerHeight = view->header().get_height();
  const double pointerY = pointerOver(target);
  saveScreenshot(window, "session-list-first-pick-before");
  click(row);
  saveScreenshot(window, "session-list-first-pick-after");
  expectPicked({row}, "the first click");
  EXPECT_EQ(view->header().get_height(), headerHeight) << "the header changed its height";
  expectStill(0, row, pointerY);
}

// The keys reach the sections that fold: the plain arrows stop at a group's
// header and the archive's on their way, each with its ring; Left folds,
// Right opens, Return or Space does either, and the arrows go on into what
// opened. Before, the arrows went from session to session, and a folded
// group or the archive could not be opened from the keys at all.
TEST_F(SessionListPickingTest, TheArrowsStopAtTheHeadersThatFoldAndTheKeysFoldThem) {
  load({app}, {{.name = "loose", .minutesAgo = 1},
               {.name = "grouped", .minutesAgo = 2, .group = "G"},
               {.name = "put away", .minutesAgo = 3, .archived = true}});
  store->select(ids.at("loose"));
  show(listHeight);
  waitForFrames(window);
  const auto press = [&](const std::string& key) {
    Xdo::key(window, key);
    waitUntilIdle();
    waitForFrames(window, 2);
  };
  const auto focused = [&]() -> std::string {
    Gtk::Widget* focus = window.get_focus();
    if (auto* header = dynamic_cast<SectionHeaderRow*>(focus)) {
      return header->style() == SectionHeaderRow::Style::archived ? "archive"
                                                                  : "header " + header->title().substr(0, 1);
    }
    if (auto* row = dynamic_cast<SessionRowWidget*>(focus)) return store->record(row->id())->name.value_or("");
    return focus == nullptr ? "nothing" : G_OBJECT_TYPE_NAME(focus->gobj());
  };
  const auto walk = [&](const std::string& key) {
    std::vector<std::string> stops{focused()};
    for (int step = 0; step < 8; ++step) {
      press(key);
      if (focused() == stops.back()) break;
      stops.push_back(focused());
    }
    return stops;
  };
  ASSERT_TRUE(view->focusPane());
  window.set_focus_visible(true);
  // Down to the end and back up: the groups's header before its session,
  // the archive's last, and every session picked on the way.
  press("Home");
  const std::vector<std::string> down = walk("Down");
  const std::vector<std::string> up = walk("Up");
  EXPECT_EQ(std::vector<std::string>(up.rbegin(), up.rend()), down);
  const auto at = [&](const std::string& stop) { return std::find(down.begin(), down.end(), stop) - down.begin(); };
  ASSERT_LT(at("header G"), static_cast<std::ptrdiff_t>(down.size())) << ::testing::PrintToString(down);
  EXPECT_EQ(at("grouped"), at("header G") + 1) << ::testing::PrintToString(down);
  EXPECT_EQ(down.back(), "archive") << ::testing::PrintToString(down);
  EXPECT_EQ(std::count(down.begin(), down.end(), "put away"), 0) << "the archive is closed";
  EXPECT_EQ(*store->selectedId, ids.at(down.front() == "header G" ? "grouped" : down.front()));

  // The group folds and opens from its header, which keeps the keys.
  while (focused() != "header G") press("Down");
  auto* header = dynamic_cast<SectionHeaderRow*>(window.get_focus());
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(showsFocusRing(*header, "list-keys-group-header"));
  const auto folded = [&] { return store->collapsedGroups->contains("G"); };
  const std::vector<std::pair<std::string, bool>> folds{
      {"Left", true}, {"Left", true}, {"Right", false}, {"Return", true}, {"space", false}};
  for (const auto& [key, foldedAfter] : folds) {
    press(key);
    EXPECT_EQ(folded(), foldedAfter) << key;
    EXPECT_EQ(focused(), "header G") << key;
  }
  press("Left");
  press("Down");
  EXPECT_NE(focused(), "grouped") << "a folded group's sessions are passed by";
  press("Up");
  press("Right");
  press("Down");
  EXPECT_EQ(focused(), "grouped");

  // The archive opens from the keys, and the arrows go on into it.
  while (focused() != "archive") press("Down");
  EXPECT_TRUE(showsFocusRing(*window.get_focus(), "list-keys-archive-header"));
  press("Return");
  EXPECT_TRUE(view->model().showArchived);
  press("Down");
  EXPECT_EQ(focused(), "put away");
  EXPECT_EQ(*store->selectedId, ids.at("put away"));
}
