// Test label: app
// The app's windows: the main window shows the store's content, changes
// windows belong to the app and keep it running after the main window
// closes, and the next activation brings back a main window with the same
// content.

#include "AppFixture.h"
#include "Views/list/SessionRowWidget.h"

namespace {

using ParlowenAppWindowsTest = AppFixture;

SessionRecord liveSession(const std::filesystem::path& folder, const char* name) {
  SessionRecord made(Uuid::random(), folder.string(), folder.string(), "main", std::string(name), "", false,
                     SessionState::idle, std::nullopt, std::nullopt);
  made.terminal = true;
  return made;
}

bool isAppWindow(ParlowenApp& app, Gtk::Window& window) {
  for (Gtk::Window* held : app.get_windows()) {
    if (held == &window) return true;
  }
  return false;
}

TEST_F(ParlowenAppWindowsTest, TheMainWindowShowsTheSessionsAndTheSelectedSession) {
  const std::filesystem::path project = dir->path() / "shop";
  std::filesystem::create_directories(project);
  store->repos.set({{project.string(), "shop", 0}});
  const SessionRecord first = liveSession(project, "checkout flow");
  const SessionRecord second = liveSession(project, "fix the cart");
  store->sessions.set({first, second});
  MainWindow& main = *app->mainWindow();
  ASSERT_NE(app->content(), nullptr);
  EXPECT_EQ(main.get_child(), app->content());
  EXPECT_TRUE(app->content()->emptyState().get_visible()) << "nothing selected";
  saveScreenshot(main, "app-main-window-empty");

  store->select(second.id);
  waitForFrames(main);
  EXPECT_FALSE(app->content()->emptyState().get_visible());
  EXPECT_TRUE(app->content()->sessionView().get_visible());
  saveScreenshot(main, "app-main-window-session");
}

TEST_F(ParlowenAppWindowsTest, AChangesWindowKeepsTheAppAndTheNextActivationBringsTheSameContentBack) {
  const std::filesystem::path project = dir->path() / "tools";
  std::filesystem::create_directories(project);
  const SessionRecord session = liveSession(project, "review me");
  store->sessions.set({session});
  ContentView* content = app->content();
  ASSERT_NE(content, nullptr);

  ReviewWindow& changes = content->reviewWindows().open(session.id);
  showAndWait(changes);
  EXPECT_TRUE(isAppWindow(*app, changes));
  EXPECT_TRUE(changes.get_show_menubar());
  int width = 0, height = 0;
  changes.get_default_size(width, height);
  EXPECT_EQ(std::pair(width, height), std::pair(ReviewWindow::defaultWidth, ReviewWindow::defaultHeight));
  saveScreenshot(changes, "app-changes-window");

  app->mainWindow()->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow() == nullptr; }));
  EXPECT_TRUE(isAppWindow(*app, changes)) << "the changes window stays, and the app with it";
  EXPECT_EQ(content->get_parent(), nullptr);

  app->activate();
  ASSERT_NE(app->mainWindow(), nullptr);
  showAndWait(*app->mainWindow());
  EXPECT_EQ(app->content(), content) << "same store, same content";
  EXPECT_EQ(app->mainWindow()->get_child(), content);
  EXPECT_EQ(content->reviewWindows().find(session.id), &changes);

  changes.close();
  EXPECT_TRUE(runMainLoopUntil([&] { return content->reviewWindows().count() == 0; }));
}

}  // namespace

namespace {

TEST_F(ParlowenAppWindowsTest, ALinksMenuPausesThePollInTheHeaderAndInTheList) {
  const std::filesystem::path folder = dir->path() / "shop";
  std::filesystem::create_directories(folder);
  store->repos.set({{folder.string(), "shop", 0}});
  const std::string link = "https://gitlab.example.com/team/shop/-/merge_requests/7";
  SessionRecord session = liveSession(folder, "with a link");
  session.mergeRequests = std::vector<std::string>{link};
  const SessionRecord other = liveSession(folder, "another");
  store->sessions.set({session, other});
  store->select(session.id);
  MainWindow& main = *app->mainWindow();
  waitForFrames(main);
  SessionRowWidget* row = app->content()->sessionList().rowOf(session.id);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->links(), nullptr);

  for (SessionLinks* links : {&app->content()->header().links(), row->links()}) {
    SCOPED_TRACE(links == row->links() ? "list row" : "header");
    Gtk::Widget* shown = links->widgetOf(link);
    ASSERT_NE(shown, nullptr);
    Xdo::click(*shown, shown->get_width() / 2.0, shown->get_height() / 2.0, 3);
    ASSERT_TRUE(runMainLoopUntil([&] { return links->openMenu() && links->openMenu()->get_mapped(); }));
    EXPECT_TRUE(store->menuOpen) << "the poll waits while the menu is open";
    saveScreenshot(main, links == row->links() ? "app-list-link-menu" : "app-header-link-menu");

    // Changes that leave the row as it is leave the menu open.
    Gtk::Widget* menu = links->openMenu();
    store->updateRecord(other.id, [](SessionRecord& record) { record.customName = "renamed"; });
    store->mergeRequestInfo.set(*store->mergeRequestInfo);
    settle(100);
    EXPECT_EQ(links->openMenu(), menu);
    EXPECT_TRUE(menu->get_mapped());
    EXPECT_TRUE(store->menuOpen);

    Xdo::key(main, "Escape");
    EXPECT_TRUE(runMainLoopUntil([&] { return !store->menuOpen; }));
  }
}

}  // namespace
