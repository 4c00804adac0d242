// Test label: app
// What a screen reader finds in the app's windows, read over AT-SPI as it
// reads them: every control a user can reach (the main window with a
// session on screen beside its changes, the changes window, Settings and
// each information sheet) has a name of its own, never the type name GTK
// falls back on; and the states a seeing user reads off the window (a
// session's status, a section folded, the project tab chosen) are told.

#include "AccessibleControls.h"
#include "AppFixture.h"
#include "GitRepo.h"
#include "MenuClicks.h"
#include "StoreFakes.h"
#include "StoreProbe.h"

#include "Model/Palette.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

class AccessibleNamesTest : public AppFixture {
 protected:
  /// Two projects on screen, the first with a changed file; an agent
  /// session of it with links, selected and shown beside its changes, and
  /// a terminal session.
  SessionRecord showSessions() {
    const std::filesystem::path shop = dir->path() / "shop";
    const std::filesystem::path lib = dir->path() / "lib";
    if (!std::filesystem::exists(shop)) {
      makeRepo(shop);
      makeRepo(lib);
      std::ofstream(shop / "README") << "hello\nworld\n";
    }
    StoreProbe::write(store->repos).set({Repo{shop.string(), "shop", 0}, Repo{lib.string(), "lib", 4}});
    SessionRecord agent = makeRecord(shop.string(), shop.string());
    agent.name = "Fix the login";
    agent.flagged = true;
    agent.mergeRequests = std::vector<std::string>{"https://gitlab.example.com/team/shop/-/merge_requests/7"};
    agent.artifacts = std::vector<std::string>{"https://claude.ai/public/artifacts/0a1b2c3d-4e5f"};
    agent.drafts = std::vector<std::string>{"Check the tests"};
    SessionRecord terminal = makeRecord(lib.string(), lib.string(), true);
    terminal.name = "Build";
    StoreProbe::write(store->sessions).set({agent, terminal});
    StoreProbe::write(store->reviewPlacement).set({{agent.id, ReviewPlacement::both}});
    store->select(agent.id);
    // The reader walks the windows while they run: nothing may move under it.
    EXPECT_TRUE(runMainLoopUntil([&] { return *store->reviewLoader(agent.id)->loaded; }));
    waitForPoll();
    return agent;
  }

  /// Opens the agent's changes in their window, Settings, and the drafts,
  /// with their key as a user opens them; the changes window.
  ReviewWindow& openChangesSettingsAndDrafts(const SessionRecord& agent) {
    ReviewWindow& changes = app->content()->reviewWindows().open(agent.id);
    showAndWait(changes);
    app->showSettings();
    showAndWait(*app->settingsWindow());
    app->mainWindow()->present();
    Xdo::key(*app->mainWindow(), "ctrl+shift+d");
    EXPECT_TRUE(runMainLoopUntil([&] { return findLabel(*app->mainWindow(), "Check the tests") != nullptr; }));
    return changes;
  }

  /// The controls in the window named `window`, which must be among them.
  static std::vector<AccessibleControl> in(const std::vector<AccessibleControl>& controls, const std::string& window) {
    std::vector<AccessibleControl> found;
    std::copy_if(controls.begin(), controls.end(), std::back_inserter(found),
                 [&](const AccessibleControl& control) { return control.window == window; });
    EXPECT_FALSE(found.empty()) << "no controls found in the window \"" << window << "\"";
    return found;
  }

  static void expectNamed(const std::vector<AccessibleControl>& controls) {
    for (const AccessibleControl& control : controls) {
      EXPECT_FALSE(isPlaceholderName(control.name)) << control;
    }
  }

  static std::string listed(const std::vector<AccessibleControl>& controls) {
    std::ostringstream text;
    for (const AccessibleControl& control : controls) text << "\n  " << control;
    return text.str();
  }

  static bool has(const std::vector<AccessibleControl>& controls, const std::string& role, const std::string& name) {
    return std::any_of(controls.begin(), controls.end(),
                       [&](const AccessibleControl& c) { return c.role == role && c.name == name; });
  }

  /// The states told of the one node of `role` whose name begins with
  /// `name`; "missing" when there is none.
  static std::string statesOf(const std::vector<AccessibleControl>& nodes, const std::string& role,
                              const std::string& name) {
    auto found = std::find_if(nodes.begin(), nodes.end(), [&](const AccessibleControl& node) {
      return node.role == role && node.name.starts_with(name);
    });
    return found == nodes.end() ? "missing" : found->states;
  }
};

TEST_F(AccessibleNamesTest, EveryReachableControlOfTheMainChangesAndSettingsWindowsHasAName) {
  const SessionRecord agent = showSessions();
  ReviewWindow& changes = openChangesSettingsAndDrafts(agent);

  const std::vector<AccessibleControl> controls = accessibleControls();
  const std::vector<AccessibleControl> main = in(controls, app->mainWindow()->get_title());
  expectNamed(main);
  expectNamed(in(controls, changes.get_title()));
  expectNamed(in(controls, app->settingsWindow()->get_title()));

  // The ones that had none: the tabs and the buttons beside them, the start
  // buttons and their menus, the terminal, the panes and the drafts.
  EXPECT_TRUE(has(main, "page tab", "All")) << ::testing::PrintToString(main);
  EXPECT_TRUE(has(main, "page tab", "shop"));
  EXPECT_TRUE(has(main, "push button", "Add Project"));
  EXPECT_TRUE(has(main, "filler", "Fix the login")) << "the terminal, named after its session";
  EXPECT_TRUE(has(main, "text", "New draft"));
  EXPECT_TRUE(has(main, "list item", "README")) << listed(main);
  EXPECT_TRUE(has(main, "push button", "Claude start options"));
  EXPECT_TRUE(has(main, "push button", "Merge request !7"));
  // No host runs the sessions: the poll has ended them, and their banner says so.
  EXPECT_TRUE(has(main, "push button", "Resume"));
}

// The same from the widgets themselves, shown or not: every widget a user
// acts on (takes the keys, a button, answers a click) in the main window,
// the changes window and Settings has a name, including those AT-SPI does
// not list while hidden: a row's button shown under the pointer, the
// section headers' buttons, the drafts' own buttons.
TEST_F(AccessibleNamesTest, EveryControlOfTheWindowsHasANameShownOrNot) {
  const SessionRecord agent = showSessions();
  SessionRecord grouped = makeRecord(agent.cwd, agent.repoRoot);
  grouped.name = "In a group";
  grouped.group = "Later";
  SessionRecord archived = makeRecord(agent.cwd, agent.repoRoot);
  archived.name = "Put away";
  archived.archived = true;
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    records.push_back(grouped);
    records.push_back(archived);
  });
  waitForPoll();
  SessionList& list = app->content()->sessionList();
  list.updateNow();
  // Under the pointer a row makes its button.
  SessionRowWidget* row = list.rowOf(agent.id);
  ASSERT_NE(row, nullptr);
  Xdo::hover(*row, row->get_width() - 20.0, row->get_height() / 2.0);
  ReviewWindow& changes = openChangesSettingsAndDrafts(agent);

  for (Gtk::Window* window : std::initializer_list<Gtk::Window*>{app->mainWindow(), &changes, app->settingsWindow()}) {
    EXPECT_EQ(unnamedControls(*window), std::vector<std::string>{}) << window->get_title();
  }
  // The walk reaches the icon-only and hidden ones: a row's button under
  // the pointer, a section's fold and sort buttons, the drafts' own.
  std::set<std::string> names;
  for (const WidgetControl& control : widgetControls(*app->mainWindow())) names.insert(control.name);
  for (const std::string name : {"Archive", "Later", "Sort by hand", "Edit", "Delete", "Add Project"}) {
    EXPECT_TRUE(names.contains(name)) << name << " in " << ::testing::PrintToString(names);
  }
  Xdo::key(*app->mainWindow(), "Escape");
  ASSERT_TRUE(runMainLoopUntil([&] { return !app->content()->header().drafts().isOpen(); }));

  // A project tab's menu, with its colours: custom items of the menu.
  RepoTabBar& tabs = app->content()->tabBar();
  Gtk::Button& shopTab = *tabs.tab((dir->path() / "shop").string())->button;
  Xdo::click(shopTab, shopTab.get_width() / 2.0, shopTab.get_height() / 2.0, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return tabs.menu() != nullptr && tabs.menu()->get_mapped(); }));
  EXPECT_EQ(unnamedControls(*app->mainWindow()), std::vector<std::string>{}) << "with the tab menu open";
  // On screen, a screen reader hears each colour as a choice, the
  // project's own ticked.
  Gtk::Label* colours = findLabel(*tabs.menu(), "Colour");
  ASSERT_NE(colours, nullptr);
  Xdo::click(*colours, colours->get_width() / 2.0, colours->get_height() / 2.0, 1);
  Gtk::Label* green = findLabel(*tabs.menu(), "Green");
  ASSERT_NE(green, nullptr);
  waitUntilOnScreen(*green);
  const std::vector<AccessibleControl> shown = in(accessibleControls(), app->mainWindow()->get_title());
  EXPECT_EQ(statesOf(shown, "radio menu item", "Green"), "") << listed(shown);
  EXPECT_EQ(statesOf(shown, "radio menu item", std::string(Palette::names[Palette::slot(0)])), "checked");
  // Escape leaves the colours, then the menu.
  for (int press = 0; press < 3 && tabs.menu() != nullptr; ++press) {
    Xdo::key(*app->mainWindow(), "Escape");
    waitUntilIdle();
  }
  EXPECT_TRUE(runMainLoopUntil([&] { return tabs.menu() == nullptr; }));
}

// A section's fold button says whether it is open, and a project tab
// whether it is the one chosen; each follows a change. (What a row says of
// its session is read in the list's own tests: here, with no host, every
// session has ended.)
TEST_F(AccessibleNamesTest, AScreenReaderHearsWhichSectionsAreOpenAndWhichTabIsChosen) {
  const std::filesystem::path shop = dir->path() / "states-shop";
  makeRepo(shop);
  StoreProbe::write(store->repos).set({Repo{shop.string(), "shop", 0}});
  auto record = [&](const std::string& name, std::optional<std::string> group) {
    SessionRecord made = makeRecord(shop.string(), shop.string());
    made.name = name;
    made.group = std::move(group);
    return made;
  };
  SessionRecord put = record("Old work", std::nullopt);
  put.archived = true;
  StoreProbe::write(store->sessions).set({record("Fix the login", "Now"), record("Tidy up", "Later"), put});
  StoreProbe::write(store->collapsedGroups).set({"Later"});
  StoreProbe::write(store->activeRepoRoot).set(shop.string());
  waitForPoll();
  saveScreenshot(*app->mainWindow(), "accessible-states");

  std::vector<AccessibleControl> nodes = in(accessibleNodes(), app->mainWindow()->get_title());
  EXPECT_EQ(statesOf(nodes, "push button", "Now"), "expandable expanded") << listed(nodes);
  EXPECT_EQ(statesOf(nodes, "push button", "Later"), "expandable");
  EXPECT_EQ(statesOf(nodes, "push button", "Archived"), "expandable");
  EXPECT_EQ(statesOf(nodes, "page tab", "shop"), "selected");
  EXPECT_EQ(statesOf(nodes, "page tab", "All"), "");

  StoreProbe::write(store->collapsedGroups).set({"Now"});
  StoreProbe::write(store->activeRepoRoot).set(std::nullopt);
  waitUntilIdle();
  waitForFrames(*app->mainWindow());
  nodes = in(accessibleNodes(), app->mainWindow()->get_title());
  EXPECT_EQ(statesOf(nodes, "push button", "Now"), "expandable") << listed(nodes);
  EXPECT_EQ(statesOf(nodes, "push button", "Later"), "expandable expanded");
  EXPECT_EQ(statesOf(nodes, "page tab", "shop"), "");
  EXPECT_EQ(statesOf(nodes, "page tab", "All"), "selected");
}

TEST_F(AccessibleNamesTest, EveryReachableControlOfEachSheetHasAName) {
  showSessions();
  for (InfoSheet sheet : {InfoSheet::whatsNew, InfoSheet::shortcuts}) {
    StoreProbe::write(store->infoSheet).set(sheet);
    ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow()->infoSheet() != nullptr; }));
    InfoSheetView& view = *app->mainWindow()->infoSheet();
    showAndWait(view);
    const std::vector<AccessibleControl> controls = in(accessibleControls(), view.get_title());
    expectNamed(controls);
    EXPECT_TRUE(has(controls, "push button", "OK")) << ::testing::PrintToString(controls);
    StoreProbe::write(store->infoSheet).set(std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow()->infoSheet() == nullptr; }));
  }
}

// The questions the store asks before it ends or removes something: a
// screen reader hears each button's name once, and a heading that says
// what is asked, as in the message dialogs of the desktop's own apps.
TEST_F(AccessibleNamesTest, AConfirmationNamesEachButtonOnceAndHasAHeading) {
  SessionRecord working = makeRecord(dir->path().string(), dir->path().string());
  working.name = "Busy";
  working.state = SessionState::working;
  SessionRecord archived = makeRecord(dir->path().string(), dir->path().string());
  archived.name = "Put away";
  archived.archived = true;
  StoreProbe::write(store->sessions).set({working, archived});
  struct Case {
    std::function<void()> ask;
    std::string heading;
    std::vector<std::string> buttons;
  };
  const std::vector<Case> cases = {
      {[&] { store->requestDisconnect({working.id}, true); }, "Archive anyway?", {"Cancel", "Archive"}},
      {[&] { store->requestDelete({archived.id}); }, "Remove this session from the list?", {"Cancel", "Remove"}},
  };
  for (const Case& question : cases) {
    std::vector<AccessibleControl> nodes;
    sigc::connection reading = DialogAnswers::whenShown(DialogAnswers::shownDialog, [&](Gtk::MessageDialog& dialog) {
      waitForFrames(dialog);
      nodes = accessibleNodes();
      saveScreenScreenshot("app-confirmation-" + question.buttons.back());
      dialog.response(Gtk::ResponseType::CANCEL);
    });
    question.ask();
    reading.disconnect();
    std::vector<std::string> buttons;
    std::vector<std::string> headings;
    // The dialog's nodes follow it, after the main window's.
    auto node = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleControl& n) { return n.role == "dialog"; });
    ASSERT_NE(node, nodes.end()) << listed(nodes);
    for (; node != nodes.end(); ++node) {
      if (node->role == "push button") buttons.push_back(node->name);
      if (node->role == "heading") headings.push_back(node->name);
    }
    EXPECT_EQ(buttons, question.buttons) << listed(nodes);
    EXPECT_EQ(headings, std::vector<std::string>{question.heading}) << listed(nodes);
  }
}

}  // namespace
