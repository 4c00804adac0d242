// Test label: listview
// Every kind of item of a session row's right-click menu, chosen as a user
// does in the app's main window: a right click on the row, clicks on the
// popover's items (through a submenu where there is one), answers to the
// store's question typed and clicked in its dialog, and the effect read back
// from the state file and the user defaults the app wrote. The menu shows
// all its items without scrolling.
#include "MenuClicks.h"
#include "StoreFakes.h"
#include "StoreProbe.h"

#include "records/ListOrder.h"

#include <algorithm>
#include <functional>
#include <memory>

using namespace MenuClicks;

namespace {

constexpr const char* project = "/work/app";
const std::string mergeRequest = "https://gitlab.example.com/team/app/-/merge_requests/7";

/// One kind of item: the row it is chosen on, the items clicked in order,
/// the answer to the question it raises (text typed, then the button
/// clicked; none when `answer` is empty), and what the saved files show
/// once it has done its work.
struct MenuCase {
  std::string title;
  std::string row;
  std::vector<std::string> path;
  std::string typed;
  std::string answer;
  std::function<bool(const Saved&)> done;
};

std::ostream& operator<<(std::ostream& out, const MenuCase& item) { return out << item.title; }

SessionRecord record(const std::string& name, SessionState state = SessionState::idle) {
  return SessionRecord(Uuid::random(), project, project, "main", name, "agent", false, state, std::nullopt,
                       std::nullopt);
}

}  // namespace

class RowMenuTest : public AppFixture, public ::testing::WithParamInterface<MenuCase> {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The list's orders as a first run has them, whatever an earlier case chose.
    StoreProbe::write(store->manualOrder).set({});
    StoreProbe::write(store->sectionOrder).set({});
    StoreProbe::write(store->groupOrder).set({});
    StoreProbe::write(store->collapsedGroups).set({});
    StoreProbe::write(store->repos).set({Repo{project, "app", 0}});
    SessionRecord grouped = record("grouped");
    grouped.group = "Backend";
    grouped.removedMergeRequests = std::vector<std::string>{mergeRequest};
    SessionRecord archived = record("put away", SessionState::exited);
    archived.archived = true;
    const std::vector<SessionRecord> records{grouped, record("plain"), record("other"), archived};
    StoreProbe::write(store->sessions).set(records);
    // Until the menu opens, a host the test serves runs the sessions not put
    // away: the status poll's next tick would otherwise end them, and a busy
    // machine may take seconds to open the menu, which then has no
    // Disconnect.
    std::vector<HostSessionInfo> running;
    for (const SessionRecord& session : records) {
      if (!session.isArchived()) running.push_back(HostSessionInfo{session.id, 0, project, true, std::nullopt});
    }
    host = std::make_unique<FakeHost>(dir->path() / "support" / "host.sock");
    ASSERT_TRUE(host->serve(*store, running));
    store->save();
    list().updateNow();
    waitUntilIdle();
  }

  /// The link goes with the test's host, before the next case links again.
  void TearDown() override {
    host.reset();
    EXPECT_TRUE(runMainLoopUntil([&] { return !store->hostLink().linked(); }));
  }

  SessionList& list() { return app->content()->sessionList(); }

  /// The host says that none of the sessions runs, as it does of a start
  /// that failed: the records wait for the poll.
  void hostEndsEverySession() {
    for (const SessionRecord& session : *store->sessions) {
      if (session.isArchived()) continue;
      host->tell(HostMessage::Started{HostSessionInfo{session.id, 0, project, false, std::nullopt}});
    }
    ASSERT_TRUE(runMainLoopUntil([&] {
      return std::none_of(store->sessions->begin(), store->sessions->end(),
                          [&](const SessionRecord& session) { return store->runningInHost(session.id); });
    }));
  }

  std::unique_ptr<FakeHost> host;

  /// The row of the session named `name`, or null while it has no widget.
  SessionRowWidget* rowNamed(const std::string& name) {
    for (const SessionRecord& record : *store->sessions) {
      if (record.name != name) continue;
      if (SessionRowWidget* row = list().rowOf(record.id)) return row;
    }
    return nullptr;
  }
};

TEST_P(RowMenuTest, ChoosingTheItemDoesItsWorkAndTheAppLivesOn) {
  const MenuCase& item = GetParam();
  if (item.row == "put away" && !list().model().showArchived) {
    // The archived section opens from its header.
    SectionHeaderRow* archive = list().headerOf(std::string(SessionList::archivedId));
    ASSERT_TRUE(archive);
    // Clicked where it is drawn, once it is.
    waitUntilOnScreen(archive->titleButton());
    clickCentre(archive->titleButton());
    ASSERT_TRUE(runMainLoopUntil([&] { return rowNamed(item.row) && rowNamed(item.row)->get_mapped(); }));
  }
  SessionRowWidget* row = rowNamed(item.row);
  ASSERT_TRUE(row) << "no row " << item.row;
  clickCentre(*row, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return list().openMenu() && list().openMenu()->get_mapped(); }));
  EXPECT_TRUE(store->menuOpen());
  // The menu is built; the poll waits while it is open and, at its first
  // tick after, ends the sessions no host runs, a disconnected one with them.
  hostEndsEverySession();
  expectWholeMenu(*list().openMenu());

  sigc::connection answering;
  if (!item.answer.empty()) answering = answerQuestion(item.typed, item.answer);
  choose([this] { return list().openMenu(); }, item.path, "row-menu-" + item.title);
  const bool done =
      runMainLoopUntil([&] { return item.done(saved(dir->path(), *app->defaults())); }, std::chrono::seconds(20));
  answering.disconnect();
  ASSERT_TRUE(done) << "the saved state does not show the item's work";
  EXPECT_TRUE(runMainLoopUntil([&] { return list().openMenu() == nullptr; })) << "the menu is let go";
  EXPECT_FALSE(store->menuOpen());
  ASSERT_NE(app->mainWindow(), nullptr);
  EXPECT_TRUE(app->mainWindow()->get_visible());
}

namespace {

bool hasHandOrder(const Saved& saved, const std::string& section) {
  return saved.defaults.is_object() && saved.defaults.contains("manualOrder") &&
         saved.defaults["manualOrder"].is_object() && saved.defaults["manualOrder"].contains(section);
}

bool groupFirst(const Saved& saved, const std::string& group) {
  if (!saved.defaults.is_object() || !saved.defaults.contains("sectionOrder")) return false;
  const Json::Value& orders = saved.defaults["sectionOrder"];
  if (!orders.is_object() || !orders.contains("worktree")) return false;
  const Json::Value& order = orders["worktree"];
  return order.is_array() && !order.empty() && order[0] == ListOrder::customGroupKey(group);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    EveryKind, RowMenuTest,
    ::testing::Values(
        MenuCase{"ReturnMark",
                 "plain",
                 {"Mark to Return To"},
                 "",
                 "",
                 [](const Saved& s) { return s.named("plain")->isFlagged(); }},
        MenuCase{
            "DoneMark", "plain", {"Mark as Done"}, "", "", [](const Saved& s) { return s.named("plain")->isDone(); }},
        MenuCase{
            "Mute", "plain", {"Mute Notifications"}, "", "", [](const Saved& s) { return s.named("plain")->muted; }},
        MenuCase{"Rename",
                 "plain",
                 {"Rename\u2026"},
                 "Renamed by hand",
                 "Rename",
                 [](const Saved& s) { return s.named("plain")->customName == "Renamed by hand"; }},
        MenuCase{"RestoreLinks",
                 "grouped",
                 {"Restore Removed Links"},
                 "",
                 "",
                 [](const Saved& s) {
                   return !s.named("grouped")->removedMergeRequests &&
                          s.named("grouped")->mergeRequests == std::vector<std::string>{mergeRequest};
                 }},
        MenuCase{"HandSort",
                 "plain",
                 {"Sort \u201Capp \u00B7 MAIN\u201D by Hand"},
                 "",
                 "",
                 [](const Saved& s) { return hasHandOrder(s, std::string(project) + "\nmain"); }},
        MenuCase{"MoveToGroup",
                 "plain",
                 {"Move to Group", "Backend"},
                 "",
                 "",
                 [](const Saved& s) { return s.named("plain")->group == "Backend"; }},
        MenuCase{"NewGroup",
                 "plain",
                 {"Move to Group", "New Group\u2026"},
                 "Fresh",
                 "Create",
                 [](const Saved& s) { return s.named("plain")->group == "Fresh"; }},
        MenuCase{"RemoveFromGroup",
                 "grouped",
                 {"Remove from Group"},
                 "",
                 "",
                 [](const Saved& s) { return !s.named("grouped")->group; }},
        MenuCase{"RenameGroup",
                 "grouped",
                 {"Rename Group \u201CBackend\u201D\u2026"},
                 "Frontend",
                 "Rename",
                 [](const Saved& s) { return s.named("grouped")->group == "Frontend"; }},
        MenuCase{"Ungroup",
                 "grouped",
                 {"Ungroup \u201CBackend\u201D"},
                 "",
                 "",
                 [](const Saved& s) { return !s.named("grouped")->group; }},
        MenuCase{"MoveGroupUp",
                 "grouped",
                 {"Move Group Up"},
                 "",
                 "",
                 [](const Saved& s) { return groupFirst(s, "Backend"); }},
        MenuCase{"Disconnect",
                 "plain",
                 {"Disconnect"},
                 "",
                 "",
                 [](const Saved& s) { return s.named("plain")->state == SessionState::exited; }},
        MenuCase{
            "Archive", "plain", {"Archive"}, "", "", [](const Saved& s) { return s.named("plain")->isArchived(); }},
        MenuCase{"Restore",
                 "put away",
                 {"Restore"},
                 "",
                 "",
                 [](const Saved& s) { return !s.named("put away")->isArchived(); }},
        MenuCase{"Remove",
                 "put away",
                 {"Remove\u2026"},
                 "",
                 "Remove",
                 [](const Saved& s) { return s.named("put away") == nullptr && s.sessions.size() == 3; }}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.title; });
