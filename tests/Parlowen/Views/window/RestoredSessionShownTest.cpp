// Test label: listview
// A session restored from the archived section is brought before the user,
// whichever road restored it (the row's menu, its hover button, the archived
// banner; with or without a resume; one or several): it is selected, the
// detail pane shows it, its group opens and its row is scrolled wholly into
// view. Real clicks on the main window's content over a real host, which
// runs a resumed terminal's shell.
#include "../WindowFixture.h"
#include "HostProcess.h"
#include "StoreProbe.h"
#include "WidgetSearch.h"

#include "records/ListOrder.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/popovermenu.h>

namespace {

constexpr const char* groupName = "Backend";
// Enough rows in the group that the archived section, at the list's
// foot, is far below where a restored session lands (the group's top).
constexpr int groupRows = 30;

enum class Road { rowMenu, hoverButton, banner };

struct RestoreCase {
  std::string name;
  Road road;
  /// The item or button clicked: "Restore & Resume" or "Restore".
  std::string choice;
  bool collapsed;
  /// Two archived sessions are picked and restored together.
  bool many;
};

std::ostream& operator<<(std::ostream& out, const RestoreCase& item) { return out << item.name; }

}  // namespace

class RestoredSessionShownTest : public WindowTest, public ::testing::WithParamInterface<RestoreCase> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    writeFile(home.path() / ".bash_profile", "PS1='$ '\nunset PROMPT_COMMAND\n");
    host = std::make_unique<HostProcess>(dir.path() / "host",
                                         std::map<std::string, std::string>{{"HOME", home.path().string()}});
    ASSERT_TRUE(host->waitUntilListening());
    hostSocket = host->socketPath();
  }

  void TearDown() override {
    WindowTest::TearDown();
    if (store) store->finishSaving();
    store.reset();
    host.reset();
  }

  /// An ended terminal of the group, last active `minutesAgo`.
  Uuid groupSession(const std::filesystem::path& root, int minutesAgo, bool archived) {
    SessionRecord record = makeRecord(root.string(), root.string(), true, SessionState::exited);
    record.group = groupName;
    record.lastActivity = clock->now() - Seconds(60.0 * minutesAgo);
    if (archived) record.archived = true;
    return add(std::move(record));
  }

  SessionList& list() { return content->sessionList(); }

  /// Whether the session's row is picked and wholly inside the list's view.
  ::testing::AssertionResult shownInList(const Uuid& id) {
    SessionRowWidget* row = list().rowOf(id);
    if (row == nullptr || !row->picked()) return ::testing::AssertionFailure() << "its row is not picked";
    return wholeInView(*row, list().scroller());
  }

  /// Turns the wheel over the list until it shows its last rows and stays
  /// there: the rows made on the way may make the list taller.
  void scrollToFoot() {
    Glib::RefPtr<Gtk::Adjustment> adjustment = list().scroller().get_vadjustment();
    const auto atFoot = [&] {
      return adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size();
    };
    for (int turn = 0; turn < 10; ++turn) {
      Xdo::wheel(list().listBox(), 60, adjustment->get_value() + 40, false, 20);
      double last = -1;
      int still = 0;
      ASSERT_TRUE(runMainLoopUntil([&] {
        waitForFrames(*window, 1);
        still = adjustment->get_value() == last ? still + 1 : 0;
        last = adjustment->get_value();
        return still >= 2;
      }));
      if (atFoot()) return;
    }
    FAIL() << "the wheel did not reach the list's foot";
  }

  /// Clicks the item `text` of the row menu open now.
  void chooseFromMenu(const std::string& text) {
    ASSERT_TRUE(runMainLoopUntil([&] { return list().openMenu() && list().openMenu()->get_mapped(); }));
    waitUntilOnScreen(*list().openMenu());
    Gtk::Label* item = findLabel(*list().openMenu(), text);
    ASSERT_NE(item, nullptr) << text;
    clickCentre(*item);
  }

  TempDir home;
  std::unique_ptr<HostProcess> host;
};

TEST_P(RestoredSessionShownTest, TheRestoredSessionIsSelectedShownAndItsRowScrolledIntoView) {
  const RestoreCase& how = GetParam();
  const auto root = repo("app");
  for (int i = 0; i < groupRows; ++i) groupSession(root, 10 + i, false);
  const Uuid first = groupSession(root, 1, true);
  const Uuid second = groupSession(root, 2, true);
  // Shown before the restore, outside the group.
  const Uuid elsewhere = addSession(root, root, true, SessionState::exited);
  if (how.collapsed) StoreProbe::write(store->collapsedGroups).set({groupName});
  store->linkToHost();
  ASSERT_TRUE(runMainLoopUntil([&] { return store->hostLink().version().has_value(); }));
  open(1000, 520);
  select(elsewhere);

  // The list scrolled to its foot by the wheel, the archived section opened
  // there, and the list scrolled to its new foot.
  ASSERT_NO_FATAL_FAILURE(scrollToFoot());
  SectionHeaderRow* archived = list().headerOf(std::string(SessionList::archivedId));
  ASSERT_NE(archived, nullptr);
  clickCentre(archived->titleLabel());
  ASSERT_TRUE(runMainLoopUntil([&] { return list().model().showArchived; }));
  ASSERT_NO_FATAL_FAILURE(scrollToFoot());
  ASSERT_TRUE(runMainLoopUntil([&] { return list().rowOf(first) && list().rowOf(first)->get_mapped(); }));
  SessionRowWidget& row = *list().rowOf(first);

  // What the user picks and restores, and the session then shown.
  Uuid shown = first;
  if (how.many) {
    Xdo::click(row, 60, row.get_height() / 2.0, 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return *store->selectedId == first; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return list().rowOf(second) && list().rowOf(second)->get_mapped(); }));
    Xdo::click(*list().rowOf(second), 60, list().rowOf(second)->get_height() / 2.0, 1, "ctrl");
    ASSERT_TRUE(runMainLoopUntil([&] { return list().model().selectedRows() == std::set<Uuid>{first, second}; }));
    shown = **store->selectedId;
  }
  switch (how.road) {
    case Road::rowMenu:
      Xdo::click(row, 60, row.get_height() / 2.0, 3);
      ASSERT_NO_FATAL_FAILURE(chooseFromMenu(how.choice));
      break;
    case Road::hoverButton: {
      const graphene_rect_t time = [&] {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
        EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(row.timeLabel().gobj()), GTK_WIDGET(row.gobj()), &bounds));
        return bounds;
      }();
      Xdo::hover(row, time.origin.x + time.size.width - 6, time.origin.y + time.size.height / 2);
      ASSERT_TRUE(runMainLoopUntil([&] { return row.actionButton() && row.actionButton()->get_mapped(); }));
      clickCentre(*row.actionButton());
      break;
    }
    case Road::banner:
      Xdo::click(row, 60, row.get_height() / 2.0, 1);
      ASSERT_TRUE(runMainLoopUntil([&] { return content->archivedBanner().get_visible(); }));
      clickCentre(how.choice == "Restore" ? content->restoreButton() : content->restoreAndResumeButton());
      break;
  }

  ASSERT_TRUE(runMainLoopUntil([&] { return !store->record(first)->isArchived(); })) << "nothing was restored";
  EXPECT_EQ(store->record(second)->isArchived(), !how.many);
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->selectedId == shown; })) << "the restored session is not selected";
  EXPECT_FALSE(store->collapsedGroups->contains(groupName)) << "its group stayed closed";
  runMainLoopUntil([&] { return bool(shownInList(shown)); });
  waitForFrames(*window);
  EXPECT_TRUE(shownInList(shown));
  EXPECT_FALSE(content->archivedBanner().get_visible());
  EXPECT_TRUE(content->sessionView().get_visible()) << "the detail pane does not show it";
  if (how.choice == "Restore & Resume") {
    EXPECT_TRUE(runMainLoopUntil([&] { return store->runningInHost(shown); })) << "the restored session did not run";
  } else {
    EXPECT_EQ(store->record(shown)->state, SessionState::exited);
  }
  saveScreenshot(*window, "restored-session-shown-" + how.name);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RestoredSessionShownTest,
    ::testing::Values(RestoreCase{"MenuRestoreAndResume", Road::rowMenu, "Restore & Resume", false, false},
                      RestoreCase{"MenuRestoreIntoClosedGroup", Road::rowMenu, "Restore", true, false},
                      RestoreCase{"HoverButtonIntoClosedGroup", Road::hoverButton, "Restore & Resume", true, false},
                      RestoreCase{"BannerRestoreAndResume", Road::banner, "Restore & Resume", false, false},
                      RestoreCase{"BannerRestoreIntoClosedGroup", Road::banner, "Restore", true, false},
                      RestoreCase{"MenuRestoreOfTwo", Road::rowMenu, "Restore & Resume", true, true}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });
