// Test label: app
// The app's windows: the main window shows the store's content, changes
// windows belong to the app and keep it running after the main window
// closes, and the next activation brings back a main window with the same
// content.

#include "AppFixture.h"
#include "DialogAnswers.h"
#include "GitRepo.h"
#include "MenuClicks.h"
#include "StoreProbe.h"
#include "Views/list/SessionRowWidget.h"
#include "Views/review/ReviewView.h"
#include "Views/terminal/TerminalView.h"

#include <glibmm/main.h>
#include <vte/vte.h>

namespace {

using ParlowenAppWindowsTest = AppFixture;

// The folder serves as both paths of the record; `terminal` is set so that the session counts as a
// live terminal session.
SessionRecord liveSession(const std::filesystem::path& folder, const char* name) {
  SessionRecord made(Uuid::random(), folder.string(), folder.string(), "main", std::string(name), "", false,
                     SessionState::idle, std::nullopt, std::nullopt);
  made.terminal = true;
  return made;
}

// The labels of the buttons under `widget` that have one.
void buttonLabels(Gtk::Widget& widget, std::vector<std::string>& labels) {
  // Only buttons with a non-empty label are taken; the walk goes depth first, parent before
  // children, and appends to the caller's vector without clearing it.
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && !button->get_label().empty()) {
    labels.push_back(button->get_label().raw());
  }
  for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    buttonLabels(*child, labels);
  }
}

// This is true only if this exact window object is among the windows registered with the
// application.
bool isAppWindow(ParlowenApp& app, Gtk::Window& window) {
  for (Gtk::Window* held : app.get_windows()) {
    if (held == &window) return true;
  }
  return false;
}

TEST_F(ParlowenAppWindowsTest, TheMainWindowShowsTheSessionsAndTheSelectedSession) {
  const std::filesystem::path project = dir->path() / "shop";
  std::filesystem::create_directories(project);
  // The project folder is listed among the store's repos before its sessions are written.
  StoreProbe::write(store->repos).set({{project.string(), "shop", 0}});
  const SessionRecord first = liveSession(project, "checkout flow");
  const SessionRecord second = liveSession(project, "fix the cart");
  StoreProbe::write(store->sessions).set({first, second});
  MainWindow& main = *app->mainWindow();
  ASSERT_NE(app->content(), nullptr);
  EXPECT_EQ(main.get_child(), app->content());
  // With no session selected, the content shows its empty state.
  EXPECT_TRUE(app->content()->emptyState().get_visible()) << "nothing selected";
  saveScreenshot(main, "app-main-window-empty");

  // Selecting the second session should hide the empty state and show the session view once frames
  // have been drawn.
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
  StoreProbe::write(store->sessions).set({session});
  ContentView* content = app->content();
  ASSERT_NE(content, nullptr);

  ReviewWindow& changes = content->reviewWindows().open(session.id);
  showAndWait(changes);
  EXPECT_TRUE(isAppWindow(*app, changes));
  EXPECT_TRUE(changes.get_show_menubar());
  int width = 0, height = 0;
  // A changes window that has not been resized before opens at `ReviewWindow`'s default width and
  // height.
  changes.get_default_size(width, height);
  EXPECT_EQ(std::pair(width, height), std::pair(ReviewWindow::defaultWidth, ReviewWindow::defaultHeight));
  saveScreenshot(changes, "app-changes-window");

  // Closing the main window must leave the changes window registered with the app, and the content
  // must be detached (no parent) but kept, because its pointer is compared after the next
  // activation.
  app->mainWindow()->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow() == nullptr; }));
  EXPECT_TRUE(isAppWindow(*app, changes)) << "the changes window stays, and the app with it";
  EXPECT_EQ(content->get_parent(), nullptr);

  // Activation makes a new main window that adopts the same content, whose review windows still
  // find the open changes window.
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

TEST_F(ParlowenAppWindowsTest, AddProjectTakesTheFolderTypedInAChooserThatSaysAddProject) {
  const std::filesystem::path chosen = dir->path() / "picked";
  std::filesystem::create_directories(chosen);
  ContentView& content = *app->content();
  // The add-project button is shown only while the store has no project, so the test starts with
  // none.
  ASSERT_TRUE(content.addProjectButton().get_visible()) << "no project yet";

  // The chooser waits in a loop of its own: it is read and answered from
  // there, with the folder typed into its location field.
  std::optional<std::string> title;
  std::vector<std::string> labels;
  // The chooser runs its own loop, so this callback reads its title and button labels, takes a
  // screenshot and types the folder while the chooser is shown; `watch` is disconnected once the
  // store has the folder.
  sigc::connection watch = DialogAnswers::whenShown(DialogAnswers::shownChooser, [&](Gtk::Window& chooser) {
    title = chooser.get_title();
    buttonLabels(chooser, labels);
    waitForFrames(chooser);
    saveScreenshot(chooser, "app-add-project-chooser");
    MenuClicks::addProjectIn(chooser, chosen);
  });

  Xdo::click(content.addProjectButton(), content.addProjectButton().get_width() / 2.0,
             content.addProjectButton().get_height() / 2.0, 1);
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->activeRepoRoot == chosen.string(); }));
  watch.disconnect();
  EXPECT_EQ(title, "Add Project");
  // The chooser's accept button must read "Add Project", and no button may read "Open".
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Add Project"), labels.end()) << ::testing::PrintToString(labels);
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "Open"), labels.end()) << ::testing::PrintToString(labels);
  // The choice adds exactly one repo, whose root is the typed folder.
  ASSERT_EQ(store->repos->size(), 1u);
  EXPECT_EQ(store->repos->front().root, chosen.string());
}

TEST_F(ParlowenAppWindowsTest, ALinksMenuPausesThePollInTheHeaderAndInTheList) {
  const std::filesystem::path folder = dir->path() / "shop";
  std::filesystem::create_directories(folder);
  StoreProbe::write(store->repos).set({{folder.string(), "shop", 0}});
  const std::string link = "https://gitlab.example.com/team/shop/-/merge_requests/7";
  SessionRecord session = liveSession(folder, "with a link");
  // Only the first session carries the link; the second exists so that it can be renamed while a
  // menu is open.
  session.mergeRequests = std::vector<std::string>{link};
  const SessionRecord other = liveSession(folder, "another");
  StoreProbe::write(store->sessions).set({session, other});
  store->select(session.id);
  MainWindow& main = *app->mainWindow();
  waitForFrames(main);
  SessionRowWidget* row = app->content()->sessionList().rowOf(session.id);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->links(), nullptr);

  // The same steps run for the header's links and for the list row's links.
  for (SessionLinks* links : {&app->content()->header().links(), row->links()}) {
    SCOPED_TRACE(links == row->links() ? "list row" : "header");
    Gtk::Widget* shown = links->widgetOf(link);
    ASSERT_NE(shown, nullptr);
    // A click with button 3 opens the link's menu; while the menu is mapped, the store reports a
    // menu as open and its poll waits.
    Xdo::click(*shown, shown->get_width() / 2.0, shown->get_height() / 2.0, 3);
    ASSERT_TRUE(runMainLoopUntil([&] { return links->openMenu() && links->openMenu()->get_mapped(); }));
    EXPECT_TRUE(store->menuOpen()) << "the poll waits while the menu is open";
    saveScreenshot(main, links == row->links() ? "app-list-link-menu" : "app-header-link-menu");

    // Changes that leave the row as it is leave the menu open.
    Gtk::Widget* menu = links->openMenu();
    // Renaming the other session and writing the merge-request info back unchanged are changes
    // that leave this row as it is, so the menu must be the same widget and still mapped.
    store->updateRecord(other.id, [](SessionRecord& record) { record.customName = "renamed"; });
    StoreProbe::write(store->mergeRequestInfo).set(*store->mergeRequestInfo);
    // The list applies the store's changes on a later turn.
    waitUntilIdle();
    EXPECT_EQ(links->openMenu(), menu);
    EXPECT_TRUE(menu->get_mapped());
    EXPECT_TRUE(store->menuOpen());

    // Escape closes the menu, and the store must stop reporting a menu as open before the next
    // round starts.
    Xdo::key(main, "Escape");
    EXPECT_TRUE(runMainLoopUntil([&] { return !store->menuOpen(); }));
  }
}

// The first widget of type `T` under `root`.
template <typename T>
T* findWidget(Gtk::Widget& root) {
  // The root itself is checked first, then each child subtree in order, so the first match in
  // depth-first order is returned, or nullptr if none matches.
  if (auto* found = dynamic_cast<T*>(&root)) return found;
  for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (T* found = findWidget<T>(*child)) return found;
  }
  return nullptr;
}

// Terminal text is one font in the terminal and in the diff beside it: a
// glyph of the diff is as wide as a cell of the terminal at every size the
// View menu's keys set.
TEST_F(ParlowenAppWindowsTest, TheDiffAndTheTerminalShareTheTerminalFontAtEverySize) {
  const std::filesystem::path project = dir->path() / "fonts";
  // One committed file with an uncommitted change gives the review a diff to show.
  makeRepo(project);
  writeFile(project / "total.js", "const total = 1;\n");
  commitAll(project, "first");
  writeFile(project / "total.js", "const total = 2;\n");
  StoreProbe::write(store->repos).set({{project.string(), "fonts", 0}});
  SessionRecord agent(Uuid::random(), project.string(), project.string(), "main", std::string("fonts"), "agent", false,
                      SessionState::exited, std::nullopt, std::nullopt);
  StoreProbe::write(store->sessions).set({agent});
  // With the placement `both`, the terminal and the diff are shown together, so the test can
  // measure both in one window.
  StoreProbe::write(store->reviewPlacement).set({{agent.id, ReviewPlacement::both}});
  store->select(agent.id);
  MainWindow& main = *app->mainWindow();
  TerminalView* terminal = nullptr;
  ReviewView* review = nullptr;
  // The test waits up to 20 s for both views to exist and for the review to finish loading before
  // it measures anything.
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        terminal = findWidget<TerminalView>(main);
        review = findWidget<ReviewView>(main);
        return terminal != nullptr && review != nullptr && review->mode() != ReviewView::Mode::loading;
      },
      std::chrono::seconds(20)));
  struct Step {
    std::string keys;
    double size;
  };
  // The asserted sizes are 13 after ctrl+0, then 14, 13 and 12, so each key changes the size by
  // one point.
  for (const Step& step : {Step{"ctrl+0", 13}, Step{"ctrl+plus", 14}, Step{"ctrl+minus", 13}, Step{"ctrl+minus", 12}}) {
    SCOPED_TRACE(step.keys);
    press(main, step.keys);
    ASSERT_EQ(*store->fontSize, step.size);
    // `flush` makes the review apply the new font before the frames are waited for, so the
    // measured glyph width matches the current size.
    review->flush();
    waitForFrames(main);
    const double cell = static_cast<double>(vte_terminal_get_char_width(terminal->terminal()));
    // A diff digit must be within 1 px of a terminal cell's width.
    EXPECT_NEAR(review->style().digitWidth, cell, 1.0)
        << "a diff glyph is " << review->style().digitWidth << " px wide, a terminal cell " << cell << " px";
  }
  // Far apart in size, the two stay together.
  for (int i = 0; i < 8; ++i) press(main, "ctrl+plus");
  ASSERT_EQ(*store->fontSize, 20);
  review->flush();
  waitForFrames(main);
  EXPECT_NEAR(review->style().digitWidth, static_cast<double>(vte_terminal_get_char_width(terminal->terminal())), 1.0);
  saveScreenshot(main, "app-both-font-20");
}

}  // namespace
