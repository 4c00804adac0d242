// Test label: app
// The app's notifier: a notification's action selects its session in the
// main window, and the count of sessions that need the user reaches the
// main window's title and the launcher.

#include "AppFixture.h"
#include "NotificationServer.h"
#include "StoreProbe.h"

namespace {

// Every record shares one folder, branch and set of empty fields and differs only in id and state;
// `Uuid::parse` is dereferenced, so `id` must be valid UUID text.
SessionRecord record(const char* id, SessionState state) {
  return SessionRecord(*Uuid::parse(id), "/work/p1", "/work/p1", "main", std::nullopt, "", false, state, std::nullopt,
                       std::nullopt);
}

// Two fixed ids, so a test can send one as an action's text and compare the store's selection
// against the parsed value.
constexpr const char* firstId = "6d1f7c0e-3a52-4b1e-9c7d-2f0e8a4b5c61";
constexpr const char* secondId = "0b9e2d44-8f1c-4e6a-a3b5-7c2d1e0f9a82";

}  // namespace

using ParlowenAppNotificationsTest = AppFixture;

TEST_F(ParlowenAppNotificationsTest, ANotificationsActionSelectsItsSessionInTheMainWindow) {
  // Two idle sessions with the first selected, so a move of the selection to the second shows that
  // the action worked.
  StoreProbe::write(store->sessions).set({record(firstId, SessionState::idle), record(secondId, SessionState::idle)});
  store->select(*Uuid::parse(firstId));
  ASSERT_TRUE(app->has_action("show-session"));
  // The action's parameter is the upper-case text of the second id; the selection reaches the
  // store on a later turn, so the check waits on the main loop.
  app->activate_action("show-session", Glib::Variant<Glib::ustring>::create(Uuid::parse(secondId)->upper()));
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->selectedId == Uuid::parse(secondId); }));
  // Text that is no id must leave the selection alone; waiting until idle lets any handler of the
  // action run before the check.
  app->activate_action("show-session", Glib::Variant<Glib::ustring>::create("../not-an-id"));
  waitUntilIdle();
  EXPECT_EQ(*store->selectedId, Uuid::parse(secondId));
}

TEST_F(ParlowenAppNotificationsTest, TheCountOfSessionsThatNeedTheUserReachesTheTitleAndTheLauncher) {
  LauncherListener launcher;
  MainWindow& window = *app->mainWindow();
  // Without a host the store soon finds these sessions ended: count them
  // before the main loop runs again.
  StoreProbe::write(store->sessions)
      .set({record(firstId, SessionState::needsYou), record(secondId, SessionState::needsYou)});
  // `updateCount` is called directly, before the main loop can mark these sessions ended; two
  // sessions that need the user give the title suffix " (2)".
  app->notifier()->updateCount();
  EXPECT_EQ(window.get_title(), "Parlowen (2)");
  // Launcher updates arrive through the main loop, so the test waits up to 3 s for the first one,
  // which must carry the count 2.
  EXPECT_TRUE(runMainLoopUntil([&] { return !launcher.updates.empty() && launcher.updates.front().count == 2; },
                               std::chrono::seconds(3)));
  // The update names the app by the URI of its desktop file, built from `PARLOWEN_APP_ID`.
  EXPECT_EQ(launcher.updates.front().uri, std::string("application://") + PARLOWEN_APP_ID + ".desktop");
  // Emptying the sessions, without a call to `updateCount`, must still bring the title back to the
  // bare name and make the last launcher update carry 0.
  StoreProbe::write(store->sessions).set({});
  EXPECT_TRUE(runMainLoopUntil([&] { return window.get_title() == "Parlowen"; }, std::chrono::seconds(3)));
  EXPECT_TRUE(runMainLoopUntil([&] { return !launcher.updates.empty() && launcher.updates.back().count == 0; },
                               std::chrono::seconds(3)));
}

TEST_F(ParlowenAppNotificationsTest, ClickingANotificationWithOnlyAChangesWindowOpenBringsAMainWindow) {
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  StoreProbe::write(store->sessions).set({record(firstId, SessionState::idle), record(secondId, SessionState::idle)});
  // The changes window of the first session keeps the app running once the main window closes,
  // which the next wait relies on.
  ReviewWindow& changes = app->content()->reviewWindows().open(*Uuid::parse(firstId));
  showAndWait(changes);
  app->mainWindow()->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow() == nullptr; }));

  // A transition from working to needs-you for the second session makes the notifier post a
  // notification, which the test server records.
  store->transitioned.emit(*store->record(*Uuid::parse(secondId)), SessionState::working, SessionState::needsYou);
  ASSERT_TRUE(runMainLoopUntil([&] { return !server.received.empty(); }, std::chrono::seconds(5)));
  // Invoking the "default" action stands for a click on the notification's body.
  server.invoke(server.received.back().id, "default");
  ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow() != nullptr && app->mainWindow()->get_mapped(); }))
      << "the click shows a main window";
  EXPECT_EQ(*store->selectedId, Uuid::parse(secondId));
  // The main window made by the click takes the same content view the app already had.
  EXPECT_EQ(app->mainWindow()->get_child(), app->content());
  saveScreenshot(*app->mainWindow(), "app-main-window-from-notification");
  // The changes window is closed and waited for, so the test leaves no review window open.
  changes.close();
  EXPECT_TRUE(runMainLoopUntil([&] { return app->content()->reviewWindows().count() == 0; }));
}

// A notification's session is brought before the user, wherever its row
// lies: in a collapsed group the group opens, archived the archived section
// opens, and the row is scrolled wholly into view from the list's top.
TEST_F(ParlowenAppNotificationsTest, ClickingANotificationShowsItsSessionsRowWhereverItLies) {
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  std::vector<SessionRecord> records;
  // Forty idle sessions, each a minute older than the last (i = 0 is 60 s old, i = 39 is 2400 s
  // old), give the list enough rows to scroll.
  for (int i = 0; i < 40; ++i) {
    records.push_back(record(Uuid::random().upper().c_str(), SessionState::idle));
    records.back().lastActivity = ReferenceClock::now() - Seconds(60.0 * (i + 1));
  }
  SessionRecord grouped = record(Uuid::random().upper().c_str(), SessionState::idle);
  grouped.group = "Later";
  SessionRecord filed = record(Uuid::random().upper().c_str(), SessionState::idle);
  filed.archived = true;
  records.push_back(grouped);
  records.push_back(filed);
  StoreProbe::write(store->sessions).set(records);
  // The "Later" group starts collapsed and the archived section starts hidden, so neither target
  // row is shown at first.
  StoreProbe::write(store->collapsedGroups).set({"Later"});
  SessionList& list = app->content()->sessionList();
  waitUntilIdle();
  waitForFrames(*app->mainWindow());
  ASSERT_FALSE(list.model().showArchived);

  for (const SessionRecord& target : {grouped, filed}) {
    SCOPED_TRACE(target.isArchived() ? "archived" : "in a collapsed group");
    // Each round first scrolls the list back to its top and waits for the adjustment to read 0, so
    // the row must be brought into view by the click alone.
    Xdo::wheel(list.listBox(), 60, list.scroller().get_vadjustment()->get_value() + 40, true, 60);
    ASSERT_TRUE(runMainLoopUntil([&] { return list.scroller().get_vadjustment()->get_value() == 0; }));
    store->transitioned.emit(target, SessionState::working, SessionState::needsYou);
    ASSERT_TRUE(runMainLoopUntil([&] { return !server.received.empty(); }, std::chrono::seconds(5)));
    server.invoke(server.received.back().id, "default");
    ASSERT_TRUE(runMainLoopUntil([&] { return *store->selectedId == target.id; }));
    EXPECT_TRUE(runMainLoopUntil([&] {
      SessionRowWidget* row = list.rowOf(target.id);
      // The row must exist, be picked and lie wholly inside the scroller; a row that is only
      // partly visible does not pass.
      return row != nullptr && row->picked() && wholeInView(*row, list.scroller());
    })) << "its row is not shown";
    SessionRowWidget* row = list.rowOf(target.id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(wholeInView(*row, list.scroller()));
    saveScreenshot(*app->mainWindow(),
                   std::string("app-notification-shows-row-") + (target.isArchived() ? "archived" : "grouped"));
    // Clearing the recorded notifications makes the next round wait for its own notification
    // rather than this one.
    server.received.clear();
  }
  // After both rounds the group is no longer collapsed and the archived section is shown; the test
  // then sets `showArchived` back to false.
  EXPECT_FALSE(store->collapsedGroups->contains("Later"));
  EXPECT_TRUE(list.model().showArchived);
  list.model().showArchived = false;
}
