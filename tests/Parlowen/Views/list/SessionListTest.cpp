// Test label: listview
#include "StoreProbe.h"
#include "Views/list/SessionList.h"

#include "AccessibleControls.h"
#include "ShownListFixture.h"
#include "Views/kit/TextScale.h"
#include "WidgetSearch.h"

#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

namespace {

const Repo app{"/r/app", "app", 0};
const Repo tool{"/r/tool", "tool", 5};

// Spans over which a test counts the status icons' redraws: two periods of
// the needs-you blink (1.06 s each), a second of a working icon's fade, and
// half a second for a rate or for nothing drawn at all.
constexpr std::chrono::milliseconds twoBlinks{2120};
constexpr std::chrono::milliseconds fadeSecond{1000};
constexpr std::chrono::milliseconds drawSample{500};

}  // namespace

class SessionListViewTest : public ShownListTest {
 protected:
  void show(int height = 560) { ShownListTest::show(height); }

  SessionRowWidget& rowOf(const std::string& name) {
    SessionRowWidget* row = view->rowOf(ids.at(name));
    EXPECT_TRUE(row) << name;
    return *row;
  }

  /// How many session rows and section headers the list box holds for its
  /// rows (widgets set aside, hidden, for their rows' return left out: the
  /// windowed list bounds those).
  int heldRows() {
    int held = 0;
    for (Gtk::Widget* child = view->listBox().get_first_child(); child; child = child->get_next_sibling()) {
      if (!child->get_visible()) continue;
      if (dynamic_cast<SessionRowWidget*>(child) || dynamic_cast<SectionHeaderRow*>(child)) ++held;
    }
    return held;
  }

  /// Whether the list shows the session's row: a hidden row may have no
  /// widget at all.
  bool listed(const std::string& name) {
    SessionRowWidget* row = view->rowOf(ids.at(name));
    return row && row->shown && row->inWindow && row->get_child_visible();
  }

  void dragRow(Gtk::Widget& from, Gtk::Widget& to, double fraction = 0.5) {
    const auto [x0, y0] = middleOf(from);
    XdoDrag::press(view->listBox(), x0, y0);
    ASSERT_TRUE(runMainLoopUntil([&] { return view->model().dragging(); }, std::chrono::seconds(3)));
    const auto [x1, y1] = middleOf(to, fraction);
    XdoDrag::moveTo(view->listBox(), x1, y1);
  }

  /// Selects `row` with a click, moves the pointer off it (it shows its
  /// time again) and saves the window as `name`; `highlight` is the
  /// selection's colour at the row's top left corner, where nothing is drawn.
  Glib::RefPtr<Gdk::Texture> selectAndShoot(SessionRowWidget& row, const std::string& name, Rgba& highlight) {
    Xdo::click(row, row.get_width() / 2.0, 8, 1);
    if (!runMainLoopUntil([&] { return row.picked(); })) return {};
    Xdo::hover(view->header(), 4, 4);
    if (!runMainLoopUntil([&] { return !row.hovering(); })) return {};
    waitForFrames(window);
    const auto shot = saveScreenshot(window, name);
    const graphene_rect_t corner = boundsIn(row, window);
    highlight = pixelAt(shot, static_cast<int>(corner.origin.x) + 1, static_cast<int>(corner.origin.y) + 1);
    return shot;
  }

  /// Shows the tab of `root` (All for none) and lets the list take it in.
  void showTab(const std::optional<std::string>& root) {
    StoreProbe::write(store->activeRepoRoot).set(root);
    settleList();
  }

  void settleList() {
    waitUntilIdle();
    view->updateNow();
    waitUntilIdle();
  }
};

TEST_F(SessionListViewTest, HeadersCountCollapsedGroupsAndTheArchiveOpensOnClick) {
  HeldAppearance appearance;
  load({app, tool},
       {{.name = "login", .state = SessionState::needsYou, .minutesAgo = 2, .group = "Backend"},
        {.name = "api", .state = SessionState::working, .minutesAgo = 4, .group = "Backend"},
        {.name = "db", .minutesAgo = 90, .group = "Backend"},
        {.name = "cache", .state = SessionState::finished, .minutesAgo = 60 * 30, .group = "Backend"},
        {.name = "fix_login", .state = SessionState::working, .minutesAgo = 1},
        {.name = "docs", .state = SessionState::background, .minutesAgo = 12, .flagged = true},
        {.name = "shell", .state = SessionState::exited, .root = "/r/tool", .minutesAgo = 300},
        {.name = "unsure", .state = SessionState::unknown, .root = "/r/tool"},
        {.name = "old one", .minutesAgo = 2000, .archived = true},
        {.name = "older", .minutesAgo = 9000, .archived = true}},
       [] {
         Json::Value defaults = Json::Value::object();
         defaults["collapsedGroups"] = {"Backend"};
         return defaults;
       }());
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  store->updateRecord(ids["docs"], [](SessionRecord& r) { r.muted = true; });
  store->updateRecord(ids["shell"], [](SessionRecord& r) { r.terminal = true; });
  store->updateRecord(ids["api"], [](SessionRecord& r) { r.done = true; });
  show();

  SectionHeaderRow* backend = view->headerOf(ListOrder::customGroupKey("Backend"));
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->title(), "Backend (4) \u00B7 1 needs you");
  EXPECT_FALSE(listed("login"));
  SectionHeaderRow* archive = view->headerOf(std::string(SessionList::archivedId));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->title(), "Archived (2)");
  EXPECT_FALSE(listed("older"));
  EXPECT_EQ(store->visibleRows().size(), 4u);

  Xdo::click(archive->titleButton(), 20, 8, 1);
  settleList();
  EXPECT_TRUE(view->model().showArchived);
  EXPECT_TRUE(rowOf("older").shown);

  // Expanding the group by its title shows its rows and the bare name.
  Xdo::click(backend->titleButton(), 20, 8, 1);
  settleList();
  EXPECT_EQ(backend->title(), "Backend");
  EXPECT_TRUE(rowOf("login").shown);
  // The group's rows and the two of the open archived section.
  EXPECT_EQ(store->visibleRows().size(), 10u);
  // Times count from the store's clock.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"fix_login", "1m"}, {"db", "1h"}, {"cache", "1d"}, {"unsure", ""}}) {
    std::vector<std::string> labels;
    collectLabels(rowOf(name), labels);
    EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end())
        << name << ": " << testing::PrintToString(labels);
  }
  saveScreenshot(window, "session-list-light");

  // The picture shows the dark list as it settles, not the colours easing
  // into it under the pointer.
  const HeldStyleTransitions held;
  appearance.setDark(true);
  waitUntilIdle();
  saveScreenshot(window, "session-list-dark");
}

TEST_F(SessionListViewTest, AChangedRecordUpdatesOnlyItsOwnRow) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}, {.name = "c", .minutesAgo = 3}});
  show();
  std::map<std::string, SessionRowWidget*> before;
  std::map<std::string, int> updates;
  for (const char* name : {"a", "b", "c"}) {
    before[name] = &rowOf(name);
    updates[name] = rowOf(name).updates();
  }
  const int updatesBefore = view->updateCount();
  store->updateRecord(ids["b"], [](SessionRecord& r) {
    r.state = SessionState::needsYou;
    r.customName = "renamed";
  });
  store->updateRecord(ids["b"], [](SessionRecord& r) { r.flagged = true; });
  runMainLoopUntil([&] { return view->updateCount() > updatesBefore; });
  waitUntilIdle();
  EXPECT_EQ(view->updateCount(), updatesBefore + 1) << "two changes in one turn make one update";
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(&rowOf(name), before[name]) << name;
  EXPECT_EQ(rowOf("a").updates(), updates["a"]);
  EXPECT_EQ(rowOf("c").updates(), updates["c"]);
  EXPECT_EQ(rowOf("b").updates(), updates["b"] + 1);
  EXPECT_EQ(rowOf("b").content().title, "renamed");
  EXPECT_EQ(rowOf("b").icon().state(), SessionState::needsYou);
}

TEST_F(SessionListViewTest, ATabShownAgainShowsWhatChangedWhileAnotherTabWasShown) {
  // The list keeps a tab's rows for a switch back: a change made on
  // another tab must still reach them.
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a session's state", [this] { store->setState(SessionState::needsYou, ids.at("b")); }},
      {"a group collapsed", [this] { store->toggleCollapsed("G"); }},
      {"a session archived", [this] { store->updateRecord(ids.at("a"), [](SessionRecord& r) { r.archived = true; }); }},
      {"the archived section opened", [this] { view->headerOf("archived")->onTitleClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load({app, tool}, {{.name = "a", .minutesAgo = 1},
                       {.name = "b", .minutesAgo = 2},
                       {.name = "g", .minutesAgo = 3, .group = "G"},
                       {.name = "old", .minutesAgo = 4, .archived = true},
                       {.name = "t", .root = "/r/tool", .minutesAgo = 5},
                       {.name = "toolOld", .root = "/r/tool", .minutesAgo = 6, .archived = true}});
    StoreProbe::write(store->groupMode).set(GroupMode::status);
    show();
    // The sessions listed, top to bottom.
    auto seen = [&] {
      std::vector<std::pair<int, std::string>> rows;
      for (const auto& [name, id] : ids) {
        if (listed(name)) rows.emplace_back(rowOf(name).position, name);
      }
      std::sort(rows.begin(), rows.end());
      std::vector<std::string> names;
      for (const auto& row : rows) names.push_back(row.second);
      return names;
    };
    showTab("/r/app");
    const std::vector<std::string> before = seen();
    showTab("/r/tool");
    c.change();
    settleList();
    showTab("/r/app");

    SessionListModel fresh(store);
    fresh.showArchived = view->model().showArchived;
    EXPECT_EQ(names(store->visibleRows()), names(fresh.visibleRows()));
    EXPECT_EQ(seen(), names(fresh.visibleRows()));
    EXPECT_NE(seen(), before) << "the change shows nowhere";
    window.unset_child();
    view.reset();
    // Its writes land before the next case's state file is written.
    store->finishSaving();
  }
}

// A switch to a project's tab and back (Alt+2, Alt+1) takes back the rows
// the list showed, rather than making, styling and measuring them again,
// and the list looks as it did, to the pixel: the project swatches that
// only the tab of all projects shows, the headers, the marks, the flag.
TEST_F(SessionListViewTest, ATabShownAgainTakesBackItsRowsAndLooksAsItDid) {
  // States whose icons hold still: the screenshots are compared.
  load({app, tool}, {{.name = "login", .minutesAgo = 1, .flagged = true},
                     {.name = "api", .state = SessionState::finished, .minutesAgo = 2},
                     {.name = "gone", .state = SessionState::exited, .minutesAgo = 3},
                     {.name = "db", .minutesAgo = 3, .group = "Backend"},
                     {.name = "lint", .root = "/r/tool", .minutesAgo = 4},
                     {.name = "fmt", .root = "/r/tool", .label = "feature", .minutesAgo = 5},
                     {.name = "old", .minutesAgo = 90, .archived = true}});
  show();
  Xdo::hover(view->header(), 4, 4);
  settleList();
  waitForFrames(window);
  std::map<std::string, SessionRowWidget*> made;
  for (const char* name : {"login", "api", "gone", "db", "lint", "fmt"}) made[name] = &rowOf(name);
  const auto shotBefore = saveScreenshot(window, "session-list-all-projects-before");

  showTab("/r/app");
  EXPECT_FALSE(listed("lint")) << "the other project's rows show in a project's tab";
  EXPECT_FALSE(rowOf("login").content().swatch) << "a project's tab shows the project's swatch";
  showTab(std::nullopt);
  waitForFrames(window);
  const auto shotAfter = saveScreenshot(window, "session-list-all-projects-again");

  for (const auto& [name, widget] : made) EXPECT_EQ(view->rowOf(ids.at(name)), widget) << name << " was made anew";
  EXPECT_TRUE(rowOf("login").content().swatch);
  ASSERT_EQ(shotAfter->get_width(), shotBefore->get_width());
  ASSERT_EQ(shotAfter->get_height(), shotBefore->get_height());
  const auto pixels = [](const Glib::RefPtr<Gdk::Texture>& shot) {
    const auto stride = static_cast<gsize>(shot->get_width()) * 4;
    std::vector<guchar> bytes(stride * static_cast<gsize>(shot->get_height()));
    shot->download(bytes.data(), stride);
    return bytes;
  };
  const std::vector<guchar> before = pixels(shotBefore), after = pixels(shotAfter);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < before.size(); i += 4)
    differing += std::equal(&before[i], &before[i] + 4, &after[i]) ? 0 : 1;
  EXPECT_EQ(differing, 0u) << "the list looks otherwise than before the switch";
}

// The list's plan follows a change of records alone by taking each
// changed record into its row; any other change makes it again. After each
// user action and moment, on the tab shown and on one shown again, the plan
// equals the one a list made afresh over the same store makes, and the
// made rows show the records as they are now.
TEST_F(SessionListViewTest, APlanFollowingRecordChangesEqualsOneMadeAfresh) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  auto set = [this](const char* name, std::function<void(SessionRecord&)> change) {
    store->updateRecord(ids.at(name), change);
  };
  const std::vector<Case> cases = {
      {"an agent's state, in place", [&] { store->setState(SessionState::working, ids.at("b")); }},
      {"a state that moves the row", [&] { set("a", [](SessionRecord& r) { r.lastActivity.reset(); }); }},
      {"a title", [&] { set("b", [](SessionRecord& r) { r.customName = "renamed"; }); }},
      {"links that make the row taller",
       [&] {
         set("a",
             [](SessionRecord& r) { r.mergeRequests = std::vector<std::string>{"https://x.test/-/merge_requests/1"}; });
       }},
      {"a collapsed group's session needs the user",
       [&] {
         store->toggleCollapsed("G");
         settleList();
         store->setState(SessionState::needsYou, ids.at("g"));
       }},
      {"a session archived", [&] { set("a", [](SessionRecord& r) { r.archived = true; }); }},
      {"a session restored", [&] { set("old", [](SessionRecord& r) { r.archived = false; }); }},
      {"a session removed",
       [&] {
         StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
           std::erase_if(records, [&](const SessionRecord& r) { return r.id == ids.at("b"); });
         });
       }},
      {"the grouping", [&] { store->setGroupMode(GroupMode::worktree); }},
      {"sorted by hand",
       [&] {
         store->sortByHand("Idle", std::vector<std::string>{ids.at("b").upper(), ids.at("a").upper()});
       }},
      {"a drop's reorder in a hand-sorted section",
       [&] {
         store->sortByHand("Idle", std::vector<std::string>{ids.at("b").upper(), ids.at("a").upper()});
         settleList();
         store->sortByHand("Idle", std::vector<std::string>{ids.at("a").upper(), ids.at("b").upper()});
       }},
      {"the archived section opened, then a change",
       [&] {
         view->headerOf("archived")->onTitleClick();
         settleList();
         set("old", [](SessionRecord& r) { r.customName = "old renamed"; });
       }},
      {"the link lost: every running session exited at once",
       [&] {
         store->changeRecords([](std::vector<SessionRecord>& records) {
           std::vector<Uuid> changed;
           for (SessionRecord& record : records) {
             record.state = SessionState::exited;
             changed.push_back(record.id);
           }
           return changed;
         });
       }},
  };
  for (const bool shownAgain : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (shownAgain ? ", on a tab shown again" : ", on the tab shown"));
      load({app, tool}, {{.name = "a", .minutesAgo = 1},
                         {.name = "b", .minutesAgo = 2},
                         {.name = "g", .minutesAgo = 3, .group = "G"},
                         {.name = "old", .minutesAgo = 4, .archived = true},
                         {.name = "t", .root = "/r/tool", .minutesAgo = 5}});
      StoreProbe::write(store->groupMode).set(GroupMode::status);
      // The defaults are the fixture's, kept from case to case.
      StoreProbe::write(store->manualOrder).set({});
      show();
      store->select(ids.at("b"));
      showTab("/r/app");
      const std::vector<std::string> before = view->planned();
      if (shownAgain) {
        showTab("/r/tool");
      }
      c.change();
      settleList();
      showTab("/r/app");

      SessionList fresh(store);
      fresh.model().showArchived = view->model().showArchived;
      fresh.updateNow();
      EXPECT_EQ(view->planned(), fresh.planned());
      EXPECT_NE(view->planned(), before) << "the change shows nowhere";
      for (const auto& [name, id] : ids) {
        const SessionRecord* record = store->record(id);
        SessionRowWidget* row = view->rowOf(id);
        const SessionRows::Context now{*store->repos, *store->activeRepoRoot, *store->selectedId, clock->now()};
        if (record && row && row->shown) {
          EXPECT_EQ(row->content().title, SessionRows::content(*record, now).title) << name;
        }
      }
      // The selection stays with its session wherever its row went.
      if (store->record(ids.at("b"))) {
        EXPECT_EQ(*store->selectedId, ids.at("b"));
      }
      window.unset_child();
      view.reset();
      store->finishSaving();
    }
  }
}

// Changes that come turn after turn, faster than the window draws (the
// host's exits handed over in turns), are shown at most once a frame: each
// update of a long list costs its whole pass over the records.
TEST_F(SessionListViewTest, ChangesComingFasterThanFramesAreShownOnceAFrame) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}});
  show();
  waitUntilIdle();
  int frames = 0;
  const ScopedConnection painted = view->get_frame_clock()->signal_paint().connect([&] { ++frames; });
  const int updatesBefore = view->updateCount();
  constexpr int changes = 20;
  for (int change = 1; change <= changes; ++change) {
    store->updateRecord(ids["b"], [&](SessionRecord& r) { r.customName = "change " + std::to_string(change); });
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_TRUE(runMainLoopUntil([&] { return rowOf("b").content().title == "change 20"; })) << "the last change";
  const int updates = view->updateCount() - updatesBefore;
  EXPECT_LE(updates, frames + 1) << "updates in " << frames << " frames";
  EXPECT_LT(updates, changes);
}

// An update that changed nothing on screen draws no frame: a change that
// comes more than a frame's span later (a tab switched to after an agent's
// state changed out of view) is shown in the next frame, not the one after.
TEST_F(SessionListViewTest, AChangeLongAfterAnUpdateThatDrewNothingIsInTheNextFrame) {
  load({app, tool}, {{.name = "a", .minutesAgo = 1}, {.name = "t", .root = "/r/tool", .minutesAgo = 2}});
  StoreProbe::write(store->activeRepoRoot).set("/r/app");
  show();
  settleList();
  waitForFrames(window);
  int updates = view->updateCount();
  // A change of a session the tab does not list.
  store->setState(SessionState::working, ids.at("t"));
  ASSERT_TRUE(runMainLoopUntil([&] { return view->updateCount() > updates; }));
  // Longer than a frame, with no frame drawn meanwhile.
  constexpr auto pastAFrame = std::chrono::milliseconds(40);
  std::this_thread::sleep_for(pastAFrame);
  updates = view->updateCount();
  std::optional<int> updatesAtPaint;
  const ScopedConnection painted = view->get_frame_clock()->signal_paint().connect([&] {
    if (!updatesAtPaint) updatesAtPaint = view->updateCount();
  });
  StoreProbe::write(store->activeRepoRoot).set("/r/tool");
  ASSERT_TRUE(runMainLoopUntil([&] { return updatesAtPaint.has_value(); }));
  EXPECT_GT(*updatesAtPaint, updates) << "the first frame after the switch was drawn before the list took it in";
}

TEST_F(SessionListViewTest, AStoreSelectionHighlightsItsRowWithoutWritingBack) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}, {.name = "c", .minutesAgo = 3}});
  show();
  int selections = 0;
  store->selectedId.changed.connect([&] { ++selections; });
  store->select(ids["b"]);
  settleList();
  EXPECT_TRUE(rowOf("b").picked());
  EXPECT_FALSE(rowOf("a").picked());
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(view->model().selectedRows(), idSet({"b"}));

  // The user's clicks run the selection rule: a plain click, then Ctrl.
  auto [x, y] = middleOf(rowOf("a"));
  Xdo::click(view->listBox(), x, y, 1);
  std::tie(x, y) = middleOf(rowOf("c"));
  Xdo::click(view->listBox(), x, y, 1, "ctrl");
  settleList();
  EXPECT_EQ(*store->selectedId, ids["c"]);
  EXPECT_EQ(view->model().selectedRows(), idSet({"a", "c"}));
  EXPECT_TRUE(rowOf("a").picked() && rowOf("c").picked());
}

TEST_F(SessionListViewTest, DraggingOneOfThreeSelectedRowsMovesAllThreeIntoAGroup) {
  load({app}, {{.name = "a", .minutesAgo = 1},
               {.name = "b", .minutesAgo = 2},
               {.name = "c", .minutesAgo = 3},
               {.name = "d", .minutesAgo = 4},
               {.name = "g", .minutesAgo = 5, .group = "G"}});
  show();
  for (const char* name : {"a", "b", "c"}) {
    const auto [x, y] = middleOf(rowOf(name));
    Xdo::click(view->listBox(), x, y, 1, "ctrl");
  }
  settleList();
  ASSERT_EQ(view->model().selectedRows(), idSet({"a", "b", "c"}));

  dragRow(rowOf("b"), rowOf("g"));
  EXPECT_TRUE(view->headerOf(std::string(SessionList::newGroupId))->shown);
  XdoDrag::release();
  settleList();
  EXPECT_FALSE(view->model().dragging());
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(store->record(ids[name])->group, "G") << name;
  EXPECT_FALSE(store->record(ids["d"])->group);
  EXPECT_FALSE(view->headerOf(std::string(SessionList::newGroupId))->shown);
}

// After a drop the rows move under a pointer that stays still: only the row
// now under it may show the hover look (its Archive button in place of the
// time), none that was under it before, in view or folded away. Dropped on
// a group's row or on its header, open or collapsed.
TEST_F(SessionListViewTest, AfterADropOnlyTheRowUnderThePointerShowsItsHoverLook) {
  for (const bool collapsed : {false, true}) {
    for (const bool onHeader : {false, true}) {
      SCOPED_TRACE(std::string(collapsed ? "collapsed" : "open") + (onHeader ? ", on the header" : ", on a row"));
      Json::Value defaults = Json::Value::object();
      if (collapsed) defaults["collapsedGroups"] = {"G"};
      load({app},
           {{.name = "a", .minutesAgo = 1},
            {.name = "b", .minutesAgo = 2},
            {.name = "c", .minutesAgo = 3},
            {.name = "d", .minutesAgo = 4},
            {.name = "g", .minutesAgo = 5, .group = "G"}},
           defaults);
      show();
      // The pointer goes over each row first, as a user's does on the way.
      for (const char* name : {"a", "b", "c", "d"}) {
        const auto [x, y] = middleOf(rowOf(name));
        Xdo::hover(view->listBox(), x, y);
      }
      const auto [x0, y0] = middleOf(rowOf("b"));
      XdoDrag::press(view->listBox(), x0, y0);
      ASSERT_TRUE(runMainLoopUntil([&] { return view->model().dragging(); }, std::chrono::seconds(3)));
      settleList();
      Gtk::Widget& target = onHeader ? static_cast<Gtk::Widget&>(*view->headerOf(ListOrder::customGroupKey("G")))
                                     : static_cast<Gtk::Widget&>(rowOf("g"));
      const auto [x, y] = middleOf(target);
      XdoDrag::moveTo(view->listBox(), x, y);
      XdoDrag::release();
      settleList();
      ASSERT_EQ(store->record(ids["b"])->group, "G");
      waitForFrames(window);
      for (const char* name : {"a", "b", "c", "d", "g"}) {
        SessionRowWidget& row = rowOf(name);
        bool under = false;
        if (row.get_mapped()) {
          const graphene_rect_t bounds = boundsIn(row, view->listBox());
          under = x >= bounds.origin.x && x < bounds.origin.x + bounds.size.width && y >= bounds.origin.y &&
                  y < bounds.origin.y + bounds.size.height;
        }
        EXPECT_EQ(row.hovering(), under) << name;
        EXPECT_EQ(row.actionButton() != nullptr && row.actionButton()->get_visible(), under) << name;
      }
      saveScreenshot(window, std::string("session-list-after-drop") + (collapsed ? "-collapsed" : "") +
                                 (onHeader ? "-header" : ""));
      window.unset_child();
      view.reset();
    }
  }
}

TEST_F(SessionListViewTest, ARowDroppedInAHandSortedSectionsGapTakesThatPlace) {
  load({app}, {{.name = "P", .minutesAgo = 1},
               {.name = "Q", .minutesAgo = 2},
               {.name = "R", .minutesAgo = 3},
               {.name = "S", .minutesAgo = 4}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  show();
  view->model().toggleHandSort(section("Idle"));
  settleList();
  // S into the gap between P and Q: the top quarter of Q.
  dragRow(rowOf("S"), rowOf("Q"), 0.12);
  EXPECT_TRUE(rowOf("Q").has_css_class("drop-before")) << "the insertion line shows above Q";
  const auto shot = saveScreenshot(window, "session-list-drag-gap");
  const graphene_rect_t q = boundsIn(rowOf("Q"), window);
  EXPECT_TRUE(near(pixelAt(shot, 200, static_cast<int>(q.origin.y) + 1), Rgba{0x35, 0x84, 0xe4, 255}, 40))
      << "the line is drawn in the selection colour: " << pixelAt(shot, 200, static_cast<int>(q.origin.y) + 1);
  XdoDrag::release();
  settleList();
  EXPECT_EQ(shape(), (std::vector<std::string>{"Idle: P S Q R"}));
  EXPECT_LT(rowOf("S").position, rowOf("Q").position);
}

TEST_F(SessionListViewTest, DroppingOnNewGroupAsksForItsNameAfterTheDrag) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}});
  show();
  questions->textAnswers.push_back("Scripted");
  dragRow(rowOf("a"), rowOf("b"));
  settleList();
  ListRow* newGroupHeader = view->headerOf(std::string(SessionList::newGroupId));
  ASSERT_TRUE(newGroupHeader && newGroupHeader->shown);
  const graphene_rect_t header = boundsIn(*newGroupHeader, view->listBox());
  XdoDrag::moveTo(view->listBox(), 60, header.origin.y + header.size.height + 12);
  saveScreenshot(window, "session-list-drag-new-group");
  XdoDrag::release();
  ASSERT_TRUE(runMainLoopUntil([&] { return !questions->asked.empty(); }, std::chrono::seconds(3)));
  settleList();
  EXPECT_EQ(store->record(ids["a"])->group, "Scripted");
  EXPECT_FALSE(store->record(ids["b"])->group);
}

TEST_F(SessionListViewTest, AGroupHeaderDraggedBelowASectionMovesTheGroupThere) {
  load({app}, {{.name = "busy", .state = SessionState::working, .minutesAgo = 1},
               {.name = "idle", .minutesAgo = 2},
               {.name = "g", .minutesAgo = 3, .group = "G"}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  show();
  ASSERT_EQ(shape(), (std::vector<std::string>{"Working: busy", "Idle: idle", "G: g"}));
  SectionHeaderRow* group = view->headerOf(ListOrder::customGroupKey("G"));
  const graphene_rect_t from = boundsIn(group->titleButton(), view->listBox());
  XdoDrag::press(view->listBox(), from.origin.x + 10, from.origin.y + from.size.height / 2);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->model().draggingGroup(); }, std::chrono::seconds(3)));
  // The lower half of "Working": the group goes right after it.
  const auto [x, y] = middleOf(rowOf("busy"), 0.9);
  XdoDrag::moveTo(view->listBox(), x, y);
  XdoDrag::release();
  settleList();
  EXPECT_EQ(shape(), (std::vector<std::string>{"Working: busy", "G: g", "Idle: idle"}));
  EXPECT_LT(group->position, view->headerOf("Idle")->position);
}

TEST_F(SessionListViewTest, HeldAtTheBottomEdgeTheListScrolls) {
  std::vector<RecordSpec> many;
  for (int i = 0; i < 40; ++i) many.push_back({.name = "s" + std::to_string(i), .minutesAgo = i});
  load({app}, many);
  show(300);
  auto adjustment = view->scroller().get_vadjustment();
  ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size());
  EXPECT_EQ(adjustment->get_value(), 0);
  dragRow(rowOf("s1"), rowOf("s2"));
  const graphene_rect_t visible = boundsIn(view->scroller(), *view);
  XdoDrag::moveTo(*view, 60, visible.origin.y + visible.size.height - 8);
  EXPECT_TRUE(runMainLoopUntil([&] { return adjustment->get_value() > 20; })) << adjustment->get_value();
  XdoDrag::release();
}

TEST_F(SessionListViewTest, AStoreChangeDuringAHeldDragMovesNothingUntilRelease) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}, {.name = "c", .minutesAgo = 3}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  show();
  dragRow(rowOf("a"), rowOf("b"));
  const int positionOfC = rowOf("c").position;
  SessionRowWidget* c = &rowOf("c");
  store->updateRecord(ids["c"], [](SessionRecord& r) { r.state = SessionState::needsYou; });
  SessionRecord gone = *store->record(ids["b"]);
  StoreProbe::write(store->sessions).update([&](auto& records) { std::erase(records, gone); });
  waitUntilIdle();
  EXPECT_EQ(view->rowOf(ids["c"]), c);
  EXPECT_EQ(c->position, positionOfC);
  EXPECT_TRUE(view->rowOf(ids["b"])) << "a row went away under the pointer";
  XdoDrag::release();
  settleList();
  EXPECT_FALSE(view->rowOf(ids["b"]));
  EXPECT_LT(rowOf("c").position, rowOf("a").position);
}

TEST_F(SessionListViewTest, TheRowMenuShowsUnderscoresIntact) {
  load({app}, {{.name = "a", .minutesAgo = 1, .group = "fix_login"}});
  show();
  const auto [x, y] = middleOf(rowOf("a"));
  Xdo::click(view->listBox(), x, y, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->openMenu() && view->openMenu()->get_mapped(); }));
  waitUntilOnScreen(*view->openMenu());
  saveScreenshot(*view->openMenu(), "session-list-row-menu");
  std::vector<std::string> labels;
  collectLabels(*view->openMenu(), labels);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Rename Group \u201Cfix_login\u201D\u2026"), labels.end())
      << testing::PrintToString(labels);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Move to Group"), labels.end());
  Xdo::key(window, "Escape");
  ASSERT_TRUE(runMainLoopUntil([&] { return !view->openMenu(); })) << "the menu is let go once it closed";
}

TEST_F(SessionListViewTest, ANarrowerSidebarStacksTheHeaderThenDropsTheButtonSymbols) {
  load({{"/r/application-server", "application-server", 0}},
       {{.name = "a", .root = "/r/application-server", .minutesAgo = 1}});
  store->select(ids["a"]);
  show();
  ListHeader& header = view->header();
  EXPECT_EQ(header.title().get_text().raw(), "application-server");
  int minimum = 0, natural = 0, ignored = 0;
  header.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
  ASSERT_LT(minimum, natural);

  // Widest first: each step may only move to a later arrangement, and the
  // buttons always get their full width inside the header.
  std::vector<ListHeader::Arrangement> seen;
  for (int width : {natural + 40, natural - 60, minimum + 24}) {
    window.set_default_size(width, 560);
    waitForFrames(window, 3);
    EXPECT_LE(view->get_width(), width + 1) << "the header must not widen the list";
    EXPECT_EQ(header.arrangement(), header.arrangementFor(header.get_width()));
    seen.push_back(header.arrangement());
    saveScreenshot(*view, "session-list-header-" + std::to_string(seen.size()));
  }
  EXPECT_EQ(seen,
            (std::vector<ListHeader::Arrangement>{ListHeader::Arrangement::oneLine, ListHeader::Arrangement::twoLines,
                                                  ListHeader::Arrangement::twoLinesPlain}));
}

TEST_F(SessionListViewTest, TenThousandSessionsMakeRowsOnlyForWhatIsInViewWhereverTheListIsScrolled) {
  // Sections of a few sessions each, as worktrees make them: headers come
  // and go with the rows.
  std::vector<RecordSpec> many;
  for (int i = 0; i < 10'000; ++i) {
    many.push_back({.name = "s" + std::to_string(i), .label = "wt" + std::to_string(i / 7), .minutesAgo = i});
  }
  many.push_back({.name = "put away", .minutesAgo = 90'000, .archived = true});
  load({app}, many);
  store->select(ids["s9990"]);
  window.set_default_size(340, 300);
  view = std::make_unique<SessionList>(store);
  window.set_child(*view);
  showAndWait(window);
  waitForFrames(window);

  // A screenful is about a dozen rows; the list holds it, a screenful
  // above and below, and the selected row far down.
  constexpr int mostRows = 80;
  EXPECT_LT(heldRows(), mostRows);
  EXPECT_TRUE(view->rowOf(ids["s0"]));
  EXPECT_FALSE(view->rowOf(ids["s5000"]));
  EXPECT_FALSE(view->rowOf(ids["put away"]));
  EXPECT_FALSE(view->rowOf(ids["s9990"])) << "a selected row out of view needs no widget";
  EXPECT_EQ(view->model().selectedRows(), idSet({"s9990"}));
  EXPECT_EQ(store->visibleRows().size(), 10'000u);
  auto adjustment = view->scroller().get_vadjustment();
  EXPECT_GT(adjustment->get_upper(), 10'000 * 20.0) << "the scrollbar spans the whole list";

  // Anywhere the list is scrolled to, the rows in view are there, in the
  // list's order, and the list still holds about a screenful of them.
  for (double fraction : {0.5, 0.25, 1.0}) {
    SCOPED_TRACE(fraction);
    adjustment->set_value((adjustment->get_upper() - adjustment->get_page_size()) * fraction);
    waitForFrames(window, 2);
    EXPECT_LT(heldRows(), mostRows);
    std::vector<Uuid> inView;
    for (int y = 2; y < adjustment->get_page_size(); y += 8) {
      auto* row =
          dynamic_cast<SessionRowWidget*>(view->listBox().get_row_at_y(static_cast<int>(adjustment->get_value()) + y));
      if (row && (inView.empty() || inView.back() != row->id())) inView.push_back(row->id());
    }
    ASSERT_GE(inView.size(), 5u) << "the rows in view are missing";
    auto at = std::find(store->visibleRows().begin(), store->visibleRows().end(), inView.front());
    ASSERT_NE(at, store->visibleRows().end());
    EXPECT_TRUE(std::equal(inView.begin(), inView.end(), at)) << "the rows in view are not in the list's order";
  }
  SessionRowWidget* lastRow = view->rowOf(store->visibleRows().back());
  ASSERT_TRUE(lastRow) << "at the end, the last row";
  const auto shot = saveScreenshot(window, "session-list-ten-thousand-end");
  const graphene_rect_t last = boundsIn(*lastRow, window);
  int dark = 0;
  for (int y = static_cast<int>(last.origin.y); y < static_cast<int>(last.origin.y + last.size.height); ++y) {
    for (int x = 40; x < 120; ++x) dark += pixelAt(shot, x, y).red < 100 ? 1 : 0;
  }
  EXPECT_GT(dark, 10) << "the last row is blank";
  for (Gtk::Widget* child = view->listBox().get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* row = dynamic_cast<SessionRowWidget*>(child)) {
      EXPECT_EQ(row->picked(), row->id() == ids["s9990"]);
    }
  }
}

TEST_F(SessionListViewTest, AStoreChangeIsOneUpdateAndARecordChangedOutOfViewShowsWhenScrolledTo) {
  std::vector<RecordSpec> many;
  for (int i = 0; i < 400; ++i) many.push_back({.name = "s" + std::to_string(i), .minutesAgo = i});
  load({app}, many);
  show(300);
  const int updates = view->updateCount();
  store->updateRecord(ids["s399"], [](SessionRecord& record) { record.customName = "renamed"; });
  store->updateRecord(ids["s0"], [](SessionRecord& record) { record.customName = "first"; });
  ASSERT_TRUE(runMainLoopUntil([&] { return rowOf("s0").content().title == "first"; }));
  EXPECT_EQ(view->updateCount(), updates + 1) << "two changes in one turn make one update";
  EXPECT_FALSE(view->rowOf(ids["s399"])) << "a row far out of view is not made for a change";

  auto adjustment = view->scroller().get_vadjustment();
  adjustment->set_value(adjustment->get_upper());
  ASSERT_TRUE(runMainLoopUntil([&] { return view->rowOf(ids["s399"]) != nullptr; }));
  EXPECT_EQ(rowOf("s399").content().title, "renamed");
  EXPECT_FALSE(view->rowOf(ids["s0"])) << "a row scrolled far out of view is let go";
  EXPECT_EQ(view->updateCount(), updates + 1) << "scrolling made the whole list again";
}

TEST_F(SessionListViewTest, OnlyRowsInViewArePaintedAndScrollingPaintsTheOnesComingIn) {
  std::vector<RecordSpec> many;
  for (int i = 0; i < 40; ++i) many.push_back({.name = "s" + std::to_string(i), .minutesAgo = i});
  load({app}, many);
  show(300);
  waitForFrames(window);
  EXPECT_GT(view->listBox().drawnRows(), 3);
  EXPECT_LT(view->listBox().drawnRows(), 15);

  Xdo::wheel(view->listBox(), 60, 100, false, 40);
  waitForFrames(window);
  auto adjustment = view->scroller().get_vadjustment();
  ASSERT_EQ(adjustment->get_value(), adjustment->get_upper() - adjustment->get_page_size()) << "scrolled to the end";
  const auto shot = saveScreenshot(window, "session-list-scrolled-to-end");
  // The last row came into view by scrolling alone; its title must be painted.
  const graphene_rect_t last = boundsIn(rowOf("s39"), window);
  int dark = 0;
  for (int y = static_cast<int>(last.origin.y); y < static_cast<int>(last.origin.y + last.size.height); ++y) {
    for (int x = 40; x < 120; ++x) dark += pixelAt(shot, x, y).red < 100 ? 1 : 0;
  }
  EXPECT_GT(dark, 10) << "the row scrolled into view is blank";
}

// A row the store selected and scrolled into view stays whole in view while
// it grows: its links line appears, or the interface's text grows (every
// row with it); one the user scrolled away from is left where it is.
TEST_F(SessionListViewTest, TheSelectedRowShownByTheStoreStaysWholeInViewWhileItGrows) {
  enum class Change { linksLine, textSize, linksLineAfterScrollingAway };
  const struct {
    const char* name;
    Change change;
  } cases[] = {{"links-line", Change::linksLine},
               {"text-size", Change::textSize},
               {"scrolled-away", Change::linksLineAfterScrollingAway}};
  const std::string link = "https://gitlab.example.com/team/app/-/merge_requests/7";
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TearDown();
    std::vector<RecordSpec> many;
    for (int i = 0; i < 30; ++i) many.push_back({.name = "s" + std::to_string(i), .minutesAgo = i});
    load({app}, many);
    window.add_css_class("scaled");
    show(300);
    waitForFrames(window);
    // The store's selection (a new session, a notification) is scrolled to:
    // the row meets the view's bottom edge.
    store->select(ids["s20"]);
    ASSERT_TRUE(runMainLoopUntil([&] {
      SessionRowWidget* row = view->rowOf(ids["s20"]);
      return row != nullptr && row->picked() && wholeInView(*row, view->scroller());
    }));
    waitForFrames(window);
    SessionRowWidget& row = rowOf("s20");
    const int before = row.get_height();
    auto adjustment = view->scroller().get_vadjustment();
    if (item.change == Change::linksLineAfterScrollingAway) {
      Xdo::wheel(view->listBox(), 60, adjustment->get_value() + 40, true, 3);
      ASSERT_TRUE(runMainLoopUntil([&] { return !wholeInView(row, view->scroller()); }));
      waitForFrames(window);
    }
    const double scrolledTo = adjustment->get_value();
    if (item.change == Change::textSize) {
      TextScale::set(20);
    } else {
      store->updateRecord(ids["s20"], [&](SessionRecord& r) { r.mergeRequests = std::vector<std::string>{link}; });
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return row.get_height() > before; })) << "the row did not grow";
    waitForFrames(window, 3);
    saveScreenshot(window, std::string("session-list-grown-row-") + item.name);
    if (item.change == Change::linksLineAfterScrollingAway) {
      EXPECT_EQ(adjustment->get_value(), scrolledTo) << "the list moved away from where the user scrolled it";
    } else {
      EXPECT_TRUE(wholeInView(row, view->scroller())) << "grown from " << before << " to " << row.get_height();
    }
    TextScale::set(13);
  }
}

TEST_F(SessionListViewTest, RowsWithLinksShowThemUnlessTheSettingIsOff) {
  load({app}, {{.name = "linked", .minutesAgo = 1}, {.name = "plain", .minutesAgo = 2}});
  const std::string link = "https://gitlab.example.com/team/app/-/merge_requests/12";
  store->updateRecord(ids["linked"], [&](SessionRecord& r) { r.mergeRequests = std::vector<std::string>{link}; });
  std::vector<std::string> opened;
  view = std::make_unique<SessionList>(store, [&](const std::string& uri) { opened.push_back(uri); });
  window.set_default_size(340, 300);
  window.set_child(*view);
  showAndWait(window);

  SessionLinks* links = rowOf("linked").links();
  ASSERT_TRUE(links);
  EXPECT_EQ(links->shownLinks(), std::vector<std::string>{link});
  EXPECT_EQ(links->get_margin_start(), 34) << "inset under the swatch while all projects show";
  EXPECT_FALSE(rowOf("plain").links()) << "rows without links make no links line";
  saveScreenshot(window, "session-list-links");
  Gtk::Widget* shown = links->widgetOf(link);
  ASSERT_TRUE(shown);
  Xdo::click(*shown, 4, shown->get_height() / 2.0, 1);
  EXPECT_EQ(opened, std::vector<std::string>{link});

  showTab(std::string(app.root));
  EXPECT_EQ(links->get_margin_start(), 20) << "no swatch with a project tab";

  defaults->set(Settings::keys().showMergeRequestInList, false);
  settleList();
  EXPECT_FALSE(links->get_visible());
  defaults->set(Settings::keys().showMergeRequestInList, true);
  settleList();
  EXPECT_TRUE(links->get_visible());
}

TEST_F(SessionListViewTest, TheHoverButtonArchivesTheSelectionItsRowBelongsTo) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}, {.name = "c", .minutesAgo = 3}});
  show();
  for (const char* name : {"a", "b"}) {
    const auto [x, y] = middleOf(rowOf(name));
    Xdo::click(view->listBox(), x, y, 1, "ctrl");
  }
  settleList();
  ASSERT_EQ(view->model().selectedRows(), idSet({"a", "b"}));
  EXPECT_FALSE(rowOf("c").actionButton()) << "made only once the pointer comes";

  // Over b's time column: the time gives way to the button, which acts on
  // both selected rows and leaves c alone.
  const graphene_rect_t time = boundsIn(rowOf("b").timeLabel(), view->listBox());
  Xdo::hover(view->listBox(), time.origin.x + time.size.width - 6, time.origin.y + time.size.height / 2);
  runMainLoopUntil([&] {
    Gtk::Button* shown = rowOf("b").actionButton();
    return shown && shown->get_mapped() && rowOf("b").timeLabel().get_opacity() == 0;
  });
  Gtk::Button* button = rowOf("b").actionButton();
  ASSERT_TRUE(button && button->get_mapped());
  EXPECT_EQ(rowOf("b").timeLabel().get_opacity(), 0);
  EXPECT_EQ(button->get_tooltip_text().raw(), "Archive (Shift+Ctrl+W)") << "b is the selected session";
  EXPECT_TRUE(hasAccessibleLabel(*button, "Archive")) << "a screen reader names the symbol-only button";
  saveScreenshot(window, "session-list-hover-button");
  Xdo::click(*button, button->get_width() / 2.0, button->get_height() / 2.0, 1);
  settleList();
  EXPECT_TRUE(store->record(ids["a"])->isArchived());
  EXPECT_TRUE(store->record(ids["b"])->isArchived());
  EXPECT_FALSE(store->record(ids["c"])->isArchived());
}

TEST_F(SessionListViewTest, MovingIconsRedrawOnlyWhileTheyMoveAndNeedsYouOnlyAtItsFlips) {
  load({app}, {{.name = "asks", .state = SessionState::needsYou, .minutesAgo = 1}, {.name = "idle", .minutesAgo = 2}});
  show();
  waitUntilIdle();
  // Needs you blinks: shown for the first half of each 1.06 s, so about two
  // redraws a second, not one a frame.
  EXPECT_TRUE(StatusIcon::animating());
  std::uint64_t before = StatusIcon::drawCount();
  runMainLoopFor(twoBlinks);
  EXPECT_GE(StatusIcon::drawCount() - before, 3u);
  EXPECT_LE(StatusIcon::drawCount() - before, 6u);

  store->updateRecord(ids["idle"], [](SessionRecord& r) { r.state = SessionState::working; });
  settleList();
  before = StatusIcon::drawCount();
  runMainLoopFor(fadeSecond);
  EXPECT_GE(StatusIcon::drawCount() - before, 15u) << "a working icon fades smoothly";

  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_enable_animations() = false;
  runMainLoopUntil([] { return !StatusIcon::animating(); });
  EXPECT_FALSE(StatusIcon::animating());
  // The icons are drawn once more, at rest.
  waitUntilIdle();
  waitForFrames(window);
  before = StatusIcon::drawCount();
  runMainLoopFor(drawSample);
  EXPECT_EQ(StatusIcon::drawCount(), before) << "nothing moves with animations off";
  settings->property_gtk_enable_animations() = true;
  EXPECT_TRUE(runMainLoopUntil([] { return StatusIcon::animating(); })) << "the setting is followed live";

  store->updateRecord(ids["asks"], [](SessionRecord& r) { r.state = SessionState::idle; });
  store->updateRecord(ids["idle"], [](SessionRecord& r) { r.state = SessionState::finished; });
  settleList();
  EXPECT_FALSE(StatusIcon::animating()) << "no moving icon, no driver";
}

TEST_F(SessionListViewTest, AMovingIconScrolledOutOfViewIsNotRedrawnUntilItComesBack) {
  std::vector<RecordSpec> many{{.name = "busy", .state = SessionState::working, .minutesAgo = 0}};
  for (int i = 1; i < 40; ++i) many.push_back({.name = "s" + std::to_string(i), .minutesAgo = i});
  load({app}, many);
  show(300);
  // Overlay scrollbars fade out with frames of their own after a scroll.
  view->scroller().set_overlay_scrolling(false);
  waitUntilIdle();
  waitForFrames(window);
  std::uint64_t before = StatusIcon::drawCount();
  runMainLoopFor(drawSample);
  EXPECT_GE(StatusIcon::drawCount() - before, 5u) << "in view, the working icon fades";

  auto adjustment = view->scroller().get_vadjustment();
  adjustment->set_value(adjustment->get_upper());
  waitForFrames(window);
  waitUntilIdle();
  // Far out of view the row is let go; within a screenful of the view it is
  // kept, mapped, and the list paints no row out of view, so the icon would
  // not be drawn in any case: what a redraw asked for costs is the window's
  // frame.
  int painted = 0;
  GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  const gulong counting =
      g_signal_connect(frames, "after-paint",
                       G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &painted);
  runMainLoopFor(drawSample);
  g_signal_handler_disconnect(frames, counting);
  EXPECT_EQ(painted, 0) << "an icon nobody can see makes the window paint";

  adjustment->set_value(0);
  waitForFrames(window);
  before = StatusIcon::drawCount();
  runMainLoopFor(drawSample);
  EXPECT_GE(StatusIcon::drawCount() - before, 5u) << "back in view, it fades again";
}

TEST_F(SessionListViewTest, AMenuClosedJustBeforeANewerOneOpensLeavesTheNewerOneOpen) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}});
  show();
  const auto [xa, ya] = middleOf(rowOf("a"));
  Xdo::click(view->listBox(), xa, ya, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->openMenu() && view->openMenu()->get_mapped(); }));

  // The first menu closes and, in the same turn, before its clean-up has
  // run, a menu opens on another row.
  view->openMenu()->popdown();
  const auto [xb, yb] = middleOf(rowOf("b"));
  view->openMenuAt(xb, yb);
  Gtk::PopoverMenu* newer = view->openMenu();
  ASSERT_TRUE(newer);
  ASSERT_TRUE(runMainLoopUntil([&] { return newer->get_mapped(); }));
  // The older menu's clean-up runs on a later turn.
  waitUntilIdle();
  EXPECT_EQ(view->openMenu(), newer) << "the older menu's clean-up closed the newer menu";
  EXPECT_TRUE(newer->get_mapped());
  Xdo::key(window, "Escape");
  ASSERT_TRUE(runMainLoopUntil([&] { return !view->openMenu(); })) << "the newer menu is let go once it closed";
}

TEST_F(SessionListViewTest, TheListsTextsFollowTheInterfaceTextSize) {
  load({app}, {{.name = "login", .minutesAgo = 2, .group = "Backend"}, {.name = "docs", .minutesAgo = 12}});
  window.add_css_class("scaled");
  TextScale::set(13);
  show();
  SectionHeaderRow* group = view->headerOf(ListOrder::customGroupKey("Backend"));
  ASSERT_TRUE(group);
  struct Text {
    const char* what;
    Gtk::Widget* widget;
    double points;  // at the normal interface size
  };
  const std::vector<Text> texts{{"a row's title", &rowOf("login").titleLabel(), 13},
                                {"a row's time", &rowOf("login").timeLabel(), 13},
                                {"a section's title", &group->titleLabel(), 11},
                                {"the list's title", &view->header().title(), 13}};
  for (double size : {13.0, 20.0}) {
    SCOPED_TRACE(size);
    TextScale::set(size);
    settleList();
    waitForFrames(window);
    for (const Text& text : texts) {
      EXPECT_NEAR(fontPixels(*text.widget), text.points * size / 13, 0.01) << text.what;
    }
    saveScreenshot(window, "session-list-text-" + std::to_string(static_cast<int>(size)));
  }
  TextScale::set(13);
}

// A switch from one project's tab to another leaves the header's start
// buttons as they are (they were made again, with their menus, at every
// such switch), and their worktree item opens the prompt for the project
// switched to.
TEST_F(SessionListViewTest, ASwitchBetweenProjectsKeepsTheStartButtonsWhoseWorktreeItemFollowsIt) {
  load({app, tool}, {{.name = "a", .minutesAgo = 1}, {.name = "t", .root = "/r/tool", .minutesAgo = 2}});
  StoreProbe::write(store->activeRepoRoot).set("/r/app");
  show();
  settleList();
  const auto startMenus = [&] {
    std::vector<Gtk::MenuButton*> found;
    std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& widget) {
      for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* menu = dynamic_cast<Gtk::MenuButton*>(child); menu && menu->get_mapped()) found.push_back(menu);
        look(*child);
      }
    };
    look(view->header());
    return found;
  };
  const std::vector<Gtk::MenuButton*> before = startMenus();
  ASSERT_EQ(before.size(), 2u) << "the Claude and Terminal start menus";
  showTab("/r/tool");
  waitForFrames(window);
  EXPECT_EQ(view->header().title().get_text().raw(), "tool");
  ASSERT_EQ(startMenus(), before) << "the start buttons were made again";

  Gtk::MenuButton& terminalMenu = *before.back();
  Xdo::click(terminalMenu, terminalMenu.get_width() / 2.0, terminalMenu.get_height() / 2.0, 1);
  Gtk::Popover* menu = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] {
    menu = terminalMenu.get_popover();
    return menu && menu->get_mapped();
  }));
  Gtk::Label* item = nullptr;
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
    for (Gtk::Widget* child = widget.get_first_child(); child && !item; child = child->get_next_sibling()) {
      auto* label = dynamic_cast<Gtk::Label*>(child);
      if (label && label->get_mapped() && label->get_text().raw() == "In a New Worktree\u2026") item = label;
      find(*child);
    }
  };
  find(*menu);
  ASSERT_NE(item, nullptr);
  Xdo::click(*item, item->get_width() / 2.0, item->get_height() / 2.0, 1);
  ASSERT_TRUE(runMainLoopUntil([&] { return view->worktreePrompt().worktreeRepo().has_value(); }));
  EXPECT_EQ(view->worktreePrompt().worktreeRepo(), tool);
  saveScreenshot(window, "session-list-worktree-prompt-after-switch");
}

// A row set aside while another tab shows (its widget hidden, kept for the
// switch back) takes the text size set meanwhile when it shows again, and
// stands as tall as the rows that showed throughout.
TEST_F(SessionListViewTest, ARowShownAgainTakesTheTextSizeSetWhileItWasAway) {
  load({app, tool}, {{.name = "login", .minutesAgo = 2}, {.name = "lint", .root = "/r/tool", .minutesAgo = 4}});
  window.add_css_class("scaled");
  TextScale::set(13);
  show();
  SessionRowWidget* away = &rowOf("lint");
  showTab("/r/app");
  ASSERT_FALSE(listed("lint"));
  TextScale::set(20);
  settleList();
  waitForFrames(window);
  showTab(std::nullopt);
  waitForFrames(window);
  ASSERT_EQ(view->rowOf(ids.at("lint")), away) << "the row was made anew";
  EXPECT_NEAR(fontPixels(rowOf("lint").titleLabel()), 20, 0.01);
  EXPECT_EQ(rowOf("lint").get_height(), rowOf("login").get_height());
  saveScreenshot(window, "session-list-text-size-while-away");
  TextScale::set(13);
}

namespace {

Gtk::Widget* withClass(Gtk::Widget& root, const char* name) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (child->has_css_class(name) && child->get_visible()) return child;
    if (Gtk::Widget* found = withClass(*child, name)) return found;
  }
  return nullptr;
}

}  // namespace

// A row's icon and marks grow with its text, and the return and mute marks
// follow the title where it ends, not the time at the row's far end.
TEST_F(SessionListViewTest, ARowsIconAndMarksFollowTheTextSizeAndTheTitle) {
  load({app}, {{.name = "short", .state = SessionState::working, .minutesAgo = 2, .flagged = true}});
  store->updateRecord(ids["short"], [](SessionRecord& r) { r.muted = true; });
  window.add_css_class("scaled");
  show();
  SessionRowWidget& row = rowOf("short");
  int muteAtNormalSize = 0;
  for (double size : {13.0, 20.0}) {
    SCOPED_TRACE(size);
    TextScale::set(size);
    settleList();
    waitForFrames(window);
    saveScreenshot(window, "session-row-marks-" + std::to_string(static_cast<int>(size)));
    const double scale = size / 13;
    EXPECT_EQ(row.icon().get_width(), std::lround(14 * scale)) << "the status icon";
    EXPECT_EQ(row.swatch().get_width(), std::lround(8 * scale)) << "the project swatch";
    Gtk::Widget* flag = withClass(row, "return-mark");
    Gtk::Widget* mute = withClass(row, "mute-mark");
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(flag->get_width(), std::lround(11 * scale)) << "the return mark";
    if (size == 13.0) muteAtNormalSize = mute->get_width();
    EXPECT_GE(mute->get_width(), muteAtNormalSize * scale - 2) << "the mute mark";
    const graphene_rect_t title = boundsIn(row.titleLabel(), row);
    const graphene_rect_t flagAt = boundsIn(*flag, row);
    const graphene_rect_t time = boundsIn(row.timeLabel(), row);
    int natural = 0, ignored = 0;
    row.titleLabel().measure(Gtk::Orientation::HORIZONTAL, -1, ignored, natural, ignored, ignored);
    EXPECT_LE(flagAt.origin.x - (title.origin.x + natural), 6 * scale + 1) << "the mark follows the title";
    EXPECT_GT(time.origin.x - (boundsIn(*mute, row).origin.x + mute->get_width()), 40) << "not beside the time";
  }
  TextScale::set(13);
}

// A title too long for the list is cut in the middle with nothing between
// the "…" and the rest: the shown text is the title's start, "…" and its
// end, and it fits the room it is given.
TEST_F(SessionListViewTest, ALongTitleIsCutInTheMiddleWithoutAGap) {
  const std::string title = "Summarise the changes please and then the open questions";
  load({app}, {{.name = title, .minutesAgo = 2}});
  show();
  view->set_size_request(220, -1);
  window.set_default_size(220, 400);
  settleList();
  waitForFrames(window);
  Gtk::Label& shown = rowOf(title).titleLabel();
  saveScreenshot(window, "session-row-cut-title");
  const std::string text = shown.get_text().raw();
  const std::size_t mark = text.find("\u2026");
  ASSERT_NE(mark, std::string::npos) << text;
  const std::string head = text.substr(0, mark);
  const std::string tail = text.substr(mark + std::string("\u2026").size());
  EXPECT_FALSE(head.empty());
  EXPECT_FALSE(tail.empty());
  EXPECT_TRUE(title.starts_with(head) && title.ends_with(tail)) << text;
  EXPECT_FALSE(shown.get_layout()->is_ellipsized()) << "Pango pads its own ellipsis to the line's end";
  int width = 0, height = 0;
  shown.get_layout()->get_pixel_size(width, height);
  EXPECT_LE(width, shown.get_width());
}

namespace {

// WCAG's relative luminance of a pixel and the contrast of two.
double luminance(const Rgba& pixel) {
  auto channel = [](std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(pixel.red) + 0.7152 * channel(pixel.green) + 0.0722 * channel(pixel.blue);
}

double contrast(const Rgba& a, const Rgba& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The highest contrast any pixel of `widget` (and of `margin` pixels round
/// it), as it shows in `shot` of `root`, has with `background`.
double bestContrast(const Glib::RefPtr<Gdk::Texture>& shot, Gtk::Widget& root, Gtk::Widget& widget,
                    const Rgba& background, float margin = 0) {
  graphene_rect_t bounds = boundsIn(widget, root);
  graphene_rect_inset(&bounds, -margin, -margin);
  // The shot holds the root's whole box, padding included, drawn in the
  // size of its content: its coordinates start inside the padding.
  const graphene_rect_t frame = boundsIn(root, root);
  const double scaleX = shot->get_width() / frame.size.width;
  const double scaleY = shot->get_height() / frame.size.height;
  const int left = static_cast<int>((bounds.origin.x - frame.origin.x) * scaleX);
  const int top = static_cast<int>((bounds.origin.y - frame.origin.y) * scaleY);
  const int right = std::min(shot->get_width(), static_cast<int>(std::ceil(left + bounds.size.width * scaleX)));
  const int bottom = std::min(shot->get_height(), static_cast<int>(std::ceil(top + bounds.size.height * scaleY)));
  double best = 1;
  for (int y = std::max(top, 0); y < bottom; ++y) {
    for (int x = std::max(left, 0); x < right; ++x) best = std::max(best, contrast(pixelAt(shot, x, y), background));
  }
  return best;
}

}  // namespace

// The selected row's highlight is the theme's; what the row draws on it in
// colours of its own (the idle outline, the exited cross and title, the
// links) must stand out from it at least as well as the theme's own
// secondary text there, the row's time.
TEST_F(SessionListViewTest, TheSelectedRowsIconTitleAndLinksStandOutFromTheHighlight) {
  HeldAppearance appearance;
  load({app},
       {{.name = "waiting", .minutesAgo = 5}, {.name = "ended", .state = SessionState::exited, .minutesAgo = 50}});
  const std::string artifact = "https://claude.ai/public/artifacts/0d9a1c2e-5b7f-4e3a-9c61-2f8e4b7a1d05";
  const std::string mergeRequest = "https://gitlab.example.com/team/app/-/merge_requests/12";
  for (const char* name : {"waiting", "ended"}) {
    store->updateRecord(ids[name], [&](SessionRecord& r) {
      r.artifacts = std::vector<std::string>{artifact};
      r.mergeRequests = std::vector<std::string>{mergeRequest};
    });
  }
  show(300);
  struct Part {
    const char* what;
    std::function<Gtk::Widget*(SessionRowWidget&)> widget;
  };
  const std::vector<Part> parts{
      {"status icon", [](SessionRowWidget& row) { return &row.icon(); }},
      {"title", [](SessionRowWidget& row) { return &row.titleLabel(); }},
      {"artifact link", [&](SessionRowWidget& row) { return row.links() ? row.links()->widgetOf(artifact) : nullptr; }},
      {"merge request link",
       [&](SessionRowWidget& row) { return row.links() ? row.links()->widgetOf(mergeRequest) : nullptr; }}};
  for (bool dark : {false, true}) {
    appearance.setDark(dark);
    waitUntilIdle();
    waitForFrames(window);
    for (const char* name : {"waiting", "ended"}) {
      SCOPED_TRACE(std::string(name) + (dark ? " dark" : " light"));
      SessionRowWidget& row = rowOf(name);
      Rgba highlight;
      const auto shot =
          selectAndShoot(row, std::string("selected-row-") + name + (dark ? "-dark" : "-light"), highlight);
      ASSERT_TRUE(shot);
      const double secondary = bestContrast(shot, window, row.timeLabel(), highlight);
      EXPECT_GT(secondary, 1.5) << "the time shows on the highlight";
      for (const Part& part : parts) {
        Gtk::Widget* widget = part.widget(row);
        ASSERT_TRUE(widget) << part.what;
        EXPECT_GE(bestContrast(shot, window, *widget, highlight), secondary * 0.95)
            << part.what << " on " << highlight << " (the time: " << secondary << ")";
      }
    }
  }
}

// A project's swatch on the selected row keeps an edge that stands out from
// the highlight as the theme asks of anything drawn (3:1), whatever its
// colour: the blue project's is the highlight's own colour.
TEST_F(SessionListViewTest, TheSelectedRowsProjectSwatchStandsOutFromTheHighlight) {
  HeldAppearance appearance;
  load({app, tool}, {{.name = "blue", .minutesAgo = 5}, {.name = "purple", .root = "/r/tool", .minutesAgo = 6}});
  show(300);
  for (bool dark : {false, true}) {
    appearance.setDark(dark);
    waitUntilIdle();
    waitForFrames(window);
    for (const char* name : {"blue", "purple"}) {
      SCOPED_TRACE(std::string(name) + (dark ? " dark" : " light"));
      SessionRowWidget& row = rowOf(name);
      ASSERT_TRUE(row.swatch().get_visible()) << "all projects show: every row shows its project's colour";
      Rgba highlight;
      const auto shot =
          selectAndShoot(row, std::string("selected-swatch-") + name + (dark ? "-dark" : "-light"), highlight);
      ASSERT_TRUE(shot);
      EXPECT_GE(bestContrast(shot, window, row.swatch(), highlight, 2), 3.0) << "on " << highlight;
    }
  }
}

// Every kind of section header reads as one style: the theme's text colour,
// 11 points bold, whether its title is a plain label (a worktree or status
// section) or a button (a custom group, the archive).
TEST_F(SessionListViewTest, SectionHeadersOfEveryKindShareOneLook) {
  HeldAppearance appearance;
  load({app}, {{.name = "login", .minutesAgo = 2, .group = "Backend"},
               {.name = "docs", .minutesAgo = 12},
               {.name = "old", .minutesAgo = 900, .archived = true}});
  show(300);
  SectionHeaderRow* plain = nullptr;
  for (const SessionSection& section : view->model().groups()) {
    if (!section.custom) plain = view->headerOf(section.id);
  }
  SectionHeaderRow* group = view->headerOf(ListOrder::customGroupKey("Backend"));
  SectionHeaderRow* archive = view->headerOf(std::string(SessionList::archivedId));
  ASSERT_TRUE(plain && group && archive);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    appearance.setDark(dark);
    waitUntilIdle();
    waitForFrames(window);
    // The pointer away from the headers: a hovered button may light up.
    Xdo::hover(rowOf("docs"), 60, 8);
    waitForFrames(window);
    const auto shot = saveScreenshot(window, std::string("section-headers-") + (dark ? "dark" : "light"));
    const Gdk::RGBA text = view->get_style_context()->get_color();
    for (SectionHeaderRow* header : {plain, group, archive}) {
      SCOPED_TRACE(header->title());
      Gtk::Label& label = header->titleLabel();
      const Pango::FontDescription font = label.get_pango_context()->get_font_description();
      EXPECT_EQ(font.get_weight(), Pango::Weight::BOLD);
      EXPECT_NEAR(fontPixels(label), 11, 0.01);
      EXPECT_EQ(label.get_style_context()->get_color().to_string(), text.to_string());
    }
    // The darkest (light) or brightest (dark) pixel of each title is the
    // same: one colour drawn at one weight.
    std::vector<double> extremes;
    for (SectionHeaderRow* header : {plain, group, archive}) {
      const graphene_rect_t corner = boundsIn(*header, window);
      const Rgba background =
          pixelAt(shot, static_cast<int>(corner.origin.x) + 1, static_cast<int>(corner.origin.y) + 1);
      extremes.push_back(bestContrast(shot, window, header->titleLabel(), background));
    }
    EXPECT_NEAR(extremes[0], extremes[1], 0.5);
    EXPECT_NEAR(extremes[0], extremes[2], 0.5);
  }
}

// What a screen reader says of a row, read over AT-SPI: its title with its
// status and marks in words, as a seeing user reads the icon and marks
// beside it, and the icon itself named by the status; a change of status
// is told too.
TEST_F(SessionListViewTest, AScreenReaderHearsEachRowsStatusAndMarks) {
  load({app}, {{.name = "Fix the login", .state = SessionState::working, .minutesAgo = 1},
               {.name = "Write the docs", .state = SessionState::needsYou, .minutesAgo = 2, .flagged = true},
               {.name = "Tidy up", .state = SessionState::idle, .minutesAgo = 3}});
  show();
  waitForFrames(window);
  auto has = [](const std::vector<AccessibleControl>& nodes, const std::string& role, const std::string& name) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const AccessibleControl& node) { return node.role == role && node.name == name; });
  };
  std::vector<AccessibleControl> nodes = accessibleNodes();
  EXPECT_TRUE(has(nodes, "list item", "Fix the login, Working")) << ::testing::PrintToString(nodes);
  EXPECT_TRUE(has(nodes, "list item", "Write the docs, Needs you, Marked to return to"));
  EXPECT_TRUE(has(nodes, "list item", "Tidy up, Idle"));
  for (const char* status : {"Working", "Needs you", "Idle"}) EXPECT_TRUE(has(nodes, "image", status)) << status;

  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    for (SessionRecord& record : records) {
      if (record.id == ids.at("Fix the login")) record.state = SessionState::needsYou;
    }
  });
  settleList();
  waitForFrames(window);
  nodes = accessibleNodes();
  EXPECT_TRUE(has(nodes, "list item", "Fix the login, Needs you")) << ::testing::PrintToString(nodes);
  EXPECT_FALSE(has(nodes, "image", "Working")) << "the icon's name follows its status";
}
