// Test label: app
// Typing reaches the terminal on screen whatever the user did before: the
// app in this program on a real session host, two stand-in agent sessions,
// and for each everyday action (a click on a header button, a row, a tab,
// the list's empty space; a popover, a menu, a sheet or a dialog closed by
// the keyboard or the pointer) real input through the X server, then a
// typed line and Return. The line must reach the selected session's agent
// (its transcript takes it as a prompt, the host's replay shows it), and
// nothing else may change: the same sessions, the same selection.
// Runs under a window manager, which moves the keyboard focus between
// windows as a desktop does.

#include "AgentHome.h"
#include "App/ParlowenApp.h"
#include "AppOnHost.h"
#include "FocusRing.h"
#include "GitRepo.h"
#include "GuiHarness.h"
#include "HostProcess.h"
#include "HostTestClient.h"
#include "MainLoop.h"
#include "MenuBarState.h"
#include "Spans.h"
#include "StoreFakes.h"
#include "StoreProbe.h"
#include "TempDir.h"
#include "WidgetSearch.h"
#include "X11Window.h"
#include "XdoTool.h"

#include "App/SettingsView.h"
#include "Model/ReleaseNotes.h"
#include "Views/review/ReviewFileRow.h"
#include "base/Json.h"
#include "records/PersistedState.h"

#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stack.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>

namespace {

using namespace std::chrono_literals;

/// The type of the widget that holds the keyboard focus in `window`, for
/// failure messages.
std::string focusName(Gtk::Window& window) {
  Gtk::Widget* focus = window.get_focus();
  return focus == nullptr ? std::string("nothing") : std::string(G_OBJECT_TYPE_NAME(focus->gobj()));
}

}  // namespace

class ParlowenAppFocusTest : public ::testing::Test {
  // Public: the table's actions below use them.
 public:
  // One app for the program: the table's suite and the others share it, and
  // the program's end (AppEnd below) takes it down.
  static void SetUpTestSuite() {
    if (app) return;
    run.start(makeChanges);
    if (::testing::Test::HasFatalFailure()) return;
    SessionStore& store = *app->store();
    for (int i = 0; i < 2; ++i) {
      const std::size_t before = store.sessions->size();
      store.newSession(project.string(), std::nullopt, false);
      // The start looks at its folder off the main loop first.
      ASSERT_TRUE(runMainLoopUntil([&] { return store.sessions->size() == before + 1; }, 30s));
      sessions.push_back(store.sessions->back().id);
    }
    for (const Uuid& id : sessions) {
      ASSERT_TRUE(runMainLoopUntil([&] { return store.runningInHost(id); }, 30s));
      host->adopt(store.hostLink().sessions().at(id).pid);
    }
    // Both stand-ins run and read their input.
    ASSERT_TRUE(runMainLoopUntil([] { return agentCount() == 2; }, 60s));
  }

  /// Two changed files, the first with many changed lines.
  static void makeChanges(const std::filesystem::path& repo) {
    std::string before, after;
    for (int line = 1; line <= 40; ++line) {
      before += "line " + std::to_string(line) + "\n";
      after += "changed line " + std::to_string(line) + "\n";
    }
    writeFile(repo / "notes.txt", before);
    writeFile(repo / "todo.txt", "buy milk\n");
    commitAll(repo, "Notes");
    writeFile(repo / "notes.txt", after);
    writeFile(repo / "todo.txt", "buy bread\n");
  }

  static void finish() {
    run.endApp();
    checkReplay();
    run.endHost();
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->mainWindow()) << "the suite did not start";
    store = app->store();
    StoreProbe::write(store->infoSheet).set(std::nullopt);
    StoreProbe::write(store->reviewPlacement).set({});
    StoreProbe::write(store->groupMode).set(GroupMode::worktree);
    store->select(selected());
    // The content shows a selection on its next update: until then it may
    // still show the session the last test left selected.
    ASSERT_TRUE(runMainLoopUntil([&] {
      TerminalView* view = content().terminalContainer().view();
      return view != nullptr && view == StoreProbe::terminal(*store, selected()).get() && terminal()->get_mapped();
    }));
    // The row starts with the keyboard in the terminal, as a user who just
    // typed there.
    Gtk::Widget& shown = *terminal();
    Xdo::click(shown, shown.get_width() / 2.0, shown.get_height() / 2.0, 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return terminalHasFocus(); })) << focusName(window());
    savedBefore = savedIds();
  }

  static Uuid selected() { return sessions.front(); }
  static Uuid other() { return sessions.back(); }
  static MainWindow& window() { return *app->mainWindow(); }
  static ContentView& content() { return *app->content(); }

  static Gtk::Widget* terminal() {
    TerminalView* view = app->content()->terminalContainer().view();
    return view == nullptr ? nullptr : Glib::wrap(GTK_WIDGET(view->terminal()));
  }

  static bool terminalHasFocus() {
    Gtk::Widget* shown = terminal();
    return shown != nullptr && window().get_focus() == shown;
  }

  /// Stand-in agents that keep a status file now.
  static std::size_t agentCount() {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(home->sessionsDir(), error);
         !error && it != std::filesystem::directory_iterator(); ++it) {
      ++count;
    }
    return count;
  }

  /// The prompts the stand-in of `id` took, in order.
  static std::vector<std::string> prompts(const Uuid& id) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator(home->projectsDir(), error)) {
      std::istringstream lines(readFile(folder.path() / (id.lower() + ".jsonl")));
      for (std::string line; std::getline(lines, line);) {
        const Json::Value record = Json::Value::parse(line, nullptr, false);
        if (record.is_object() && record.value("type", "") == "user" && record["message"]["content"].is_string()) {
          found.push_back(record["message"]["content"].get<std::string>());
        }
      }
    }
    return found;
  }

  /// The ids of the saved sessions, in order.
  static std::vector<Uuid> savedIds() {
    std::vector<Uuid> ids;
    for (const SessionRecord& record : PersistedState::load(dir->path() / "support" / "state.json").state.sessions) {
      ids.push_back(record.id);
    }
    return ids;
  }

  /// Once the app has let go of the host: every line typed reached the
  /// selected session, as the host replays it to the next client, and
  /// none reached the other.
  static void checkReplay() {
    if (!host || typed.empty()) return;
    HostTestClient client(host->socketPath().string());
    client.send(ClientMessage::Hello{});
    auto replayOf = [&](const Uuid& id) {
      const std::optional<HostMessage> replay = client.waitFor(
          [&](const HostMessage& message) {
            return is<HostMessage::Replay>(message) && as<HostMessage::Replay>(message).id == id;
          },
          30s);
      EXPECT_TRUE(replay) << "the host replays the session";
      return replay ? std::string(as<HostMessage::Replay>(*replay).data.begin(),
                                  as<HostMessage::Replay>(*replay).data.end())
                    : std::string();
    };
    const std::string shown = replayOf(selected());
    const std::string elsewhere = replayOf(other());
    for (const std::string& line : typed) {
      EXPECT_NE(shown.find(line), std::string::npos) << line << " in the selected session's replay";
      EXPECT_EQ(elsewhere.find(line), std::string::npos) << line << " reached the other session";
    }
  }

  /// Types `line` and Return into the main window, as the user does next.
  void typeLine(const std::string& line) {
    typed.push_back(line);
    Xdo::type(window(), line);
    Xdo::key(window(), "Return");
  }

  /// Checks that `line` reached the selected session and nothing else
  /// changed.
  void expectLineReachedTheTerminal(const std::string& line) {
    const std::vector<std::string> otherBefore = prompts(other());
    const std::string focus = focusName(window());
    typeLine(line);
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
          const std::vector<std::string> taken = prompts(selected());
          return !taken.empty() && taken.back() == line;
        },
        30s))
        << "the line did not reach the selected session; the keyboard focus was on " << focus
        << "; its prompts: " << ::testing::PrintToString(prompts(selected()));
    EXPECT_EQ(prompts(other()), otherBefore);
    EXPECT_EQ(savedIds(), savedBefore) << "the sessions changed";
    EXPECT_EQ(*store->selectedId, selected());
  }

  static void clickCentre(Gtk::Widget& widget, int button = 1) {
    if (auto* root = dynamic_cast<Gtk::Widget*>(widget.get_root())) waitForFrames(*root, 1);
    Xdo::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, button);
  }

  /// Clicks the item `item` of the open popover menu `menu`.
  static void chooseItem(Gtk::Widget* menu, const std::string& item) {
    ASSERT_NE(menu, nullptr) << "no menu for " << item;
    Gtk::Label* entry = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (entry = findLabel(*menu, item)) != nullptr && entry->get_mapped(); }))
        << item;
    clickCentre(*entry);
  }

  /// The first popover under `root` that is on screen.
  static Gtk::Widget* openPopover(Gtk::Widget& root) {
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
      if (GTK_IS_POPOVER(child->gobj()) && child->get_mapped()) return child;
      if (Gtk::Widget* found = openPopover(*child)) return found;
    }
    return nullptr;
  }

  /// A modal dialog runs its own main loop until it is answered, inside the
  /// click that opened it: `keys` go to it from that loop, once it is on
  /// screen and has the keyboard. One that never gets the keyboard fails the
  /// test and is cancelled, rather than holding the program up. Disconnect
  /// the result once the click is over, so no later test's dialog gets keys.
  static sigc::connection answerDialog(const std::string& keys) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    return Glib::signal_timeout().connect(
        [keys, deadline] {
          Gtk::MessageDialog* found = nullptr;
          for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
            auto* dialog = dynamic_cast<Gtk::MessageDialog*>(shown);
            if (dialog != nullptr) found = dialog;
            if (dialog == nullptr || !dialog->is_active()) continue;
            Glib::spawn_async("",
                              std::vector<std::string>{"xdotool", "key", "--delay", xdotoolDelay(betweenKeys), keys},
                              Glib::SpawnFlags::SEARCH_PATH);
            return false;
          }
          if (std::chrono::steady_clock::now() < deadline) return true;
          ADD_FAILURE() << "no dialog took the keyboard for " << keys;
          if (found != nullptr) found->response(Gtk::ResponseType::CANCEL);
          return false;
        },
        static_cast<unsigned>(pollInterval.count()));
  }

  /// The session row's menu, opened with a right click.
  static Gtk::Widget* openRowMenu() {
    clickCentre(*content().sessionList().rowOf(selected()), 3);
    Gtk::Widget* menu = nullptr;
    EXPECT_TRUE(runMainLoopUntil([&] { return (menu = content().sessionList().openMenu()) != nullptr; }));
    if (menu != nullptr) waitForFrames(*menu);
    return menu;
  }

  /// Waits until `menu()` gives a menu on screen whose pages are still,
  /// then checks that it alone is lit and holds the keys.
  template <class Menu>
  static void expectOnlyTheMenuLit(Menu menu, const std::string& moment) {
    Gtk::Widget* open = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (open = menu()) != nullptr && open->get_mapped() && !sliding(*open); }))
        << "no menu " << moment;
    waitForFrames(*open);
    EXPECT_EQ(litMenuBarItems(window()), std::vector<std::string>{}) << moment;
    EXPECT_TRUE(focusInside(window(), *open)) << moment << ", the keys go to " << focusDescription(window());
  }

  static Gtk::Widget* tabMenu() { return content().tabBar().menu(); }
  static Gtk::Widget* rowMenu() { return content().sessionList().openMenu(); }
  static Gtk::Widget* terminalMenu() {
    TerminalView* view = content().terminalContainer().view();
    return view == nullptr ? nullptr : view->openMenu();
  }

  /// Waits until the information sheet is on screen.
  static InfoSheetView* sheetShown() {
    InfoSheetView* sheet = nullptr;
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return (sheet = window().infoSheet()) != nullptr && sheet->get_mapped() && sheet->is_active(); }));
    return sheet;
  }

  static void openDrafts() {
    clickCentre(*content().header().drafts().button());
    EXPECT_TRUE(runMainLoopUntil([] { return content().header().drafts().isOpen(); }));
    waitForFrames(content().header().drafts().popover());
  }

  /// A place in the session list below its rows.
  static void clickEmptyListSpace() {
    Gtk::ScrolledWindow& list = content().sessionList().scroller();
    Xdo::click(list, list.get_width() / 2.0, list.get_height() - 30, 1);
  }

  static inline AppOnHost run;
  static inline std::unique_ptr<TempDir>& dir = run.dir;
  static inline std::unique_ptr<AgentHome>& home = run.home;
  static inline std::filesystem::path& project = run.project;
  static inline std::unique_ptr<HostProcess>& host = run.host;
  static inline Glib::RefPtr<ParlowenApp>& app = run.app;
  static inline std::vector<Uuid> sessions;
  static inline std::vector<std::string> typed;
  std::shared_ptr<SessionStore> store;
  std::vector<Uuid> savedBefore;
};

/// Takes the app down once every suite has run, and checks the host's replay.
class AppEnd : public ::testing::Environment {
 public:
  void TearDown() override { ParlowenAppFocusTest::finish(); }
};
// GoogleTest owns the environment from here on.
const auto* const appEnd = ::testing::AddGlobalTestEnvironment(new AppEnd);

/// One everyday action, done with real input.
struct FocusAction {
  std::string name;
  std::function<void()> act;
};

void PrintTo(const FocusAction& action, std::ostream* out) { *out << action.name; }

class FocusTable : public ParlowenAppFocusTest, public ::testing::WithParamInterface<FocusAction> {};

TEST_P(FocusTable, TheNextTypedLineReachesTheSelectedSessionsTerminal) {
  GetParam().act();
  expectLineReachedTheTerminal("add an index on users (" + GetParam().name + ")");
}

using Test = ParlowenAppFocusTest;

INSTANTIATE_TEST_SUITE_P(
    ParlowenAppFocusTest, FocusTable,
    ::testing::Values(
        FocusAction{"MarkAsDoneThenTheSelectedRow",
                    [] {
                      Test::clickCentre(Test::content().header().doneButton());
                      Test::clickCentre(*Test::content().sessionList().rowOf(Test::selected()));
                    }},
        FocusAction{"MarkToReturnTo", [] { Test::clickCentre(Test::content().header().flagButton()); }},
        FocusAction{"TheSessionIdToCopy", [] { Test::clickCentre(Test::content().header().sessionId()); }},
        FocusAction{"TheSelectedRow",
                    [] { Test::clickCentre(*Test::content().sessionList().rowOf(Test::selected())); }},
        FocusAction{"TheListsEmptySpace", [] { Test::clickEmptyListSpace(); }},
        FocusAction{"TheProjectTab",
                    [] { Test::clickCentre(*Test::content().tabBar().tab(Test::project.string())->button); }},
        FocusAction{"DraftsClosedByEscape",
                    [] {
                      Test::openDrafts();
                      Xdo::key(Test::window(), "Escape");
                    }},
        FocusAction{"DraftsClosedByAClickOutside",
                    [] {
                      Test::openDrafts();
                      Test::clickEmptyListSpace();
                    }},
        FocusAction{"DraftsByTheirShortcutClosedByEscape",
                    [] {
                      Xdo::key(Test::window(), "ctrl+shift+d");
                      EXPECT_TRUE(runMainLoopUntil([] { return Test::content().header().drafts().isOpen(); }));
                      Xdo::key(Test::window(), "Escape");
                    }},
        FocusAction{"RowMenuClosedByEscape",
                    [] {
                      Test::openRowMenu();
                      Xdo::key(Test::window(), "Escape");
                    }},
        FocusAction{"RowSubmenuClosedByEscape",
                    [] {
                      Test::openRowMenu();
                      Test::expectOnlyTheMenuLit(Test::rowMenu, "with the row menu open");
                      Test::chooseItem(Test::rowMenu(), "Move to Group");
                      Test::expectOnlyTheMenuLit(Test::rowMenu, "with its submenu open");
                      Xdo::key(Test::window(), "Escape");
                    }},
        FocusAction{"TerminalMenuClosedByEscape",
                    [] {
                      Test::clickCentre(*Test::terminal(), 3);
                      Test::expectOnlyTheMenuLit(Test::terminalMenu, "with the terminal's menu open");
                      Xdo::key(Test::window(), "Escape");
                    }},
        FocusAction{"TabColourMenuClosedByEscape",
                    [] {
                      Test::clickCentre(*Test::content().tabBar().tab(Test::project.string())->button, 3);
                      Test::expectOnlyTheMenuLit(Test::tabMenu, "with the tab menu open");
                      Test::chooseItem(Test::tabMenu(), std::string(RepoTabBar::colourTitle));
                      Test::expectOnlyTheMenuLit(Test::tabMenu, "with the colour submenu open");
                      saveScreenScreenshot("focus-tab-colour-menu");
                      Xdo::key(Test::window(), "Escape");
                    }},
        FocusAction{"MenuBarMenuClosedByEscape",
                    [] {
                      Gtk::Label* title = findLabel(Test::window(), "Parlowen");
                      ASSERT_NE(title, nullptr);
                      Test::clickCentre(*title);
                      EXPECT_TRUE(runMainLoopUntil([&] { return Test::openPopover(Test::window()) != nullptr; }));
                      Xdo::key(Test::window(), "Escape");
                    }},
        FocusAction{"ShortcutsSheetClosedByReturn",
                    [] {
                      Xdo::key(Test::window(), "ctrl+shift+slash");
                      if (InfoSheetView* sheet = Test::sheetShown()) Xdo::key(*sheet, "Return");
                    }},
        FocusAction{"ShortcutsSheetClosedByItsButton",
                    [] {
                      Xdo::key(Test::window(), "ctrl+shift+slash");
                      if (InfoSheetView* sheet = Test::sheetShown()) Test::clickCentre(sheet->okButton());
                    }},
        FocusAction{"WhatsNewFromTheHelpMenu",
                    [] {
                      Gtk::Label* help = findLabel(Test::window(), "Help");
                      ASSERT_NE(help, nullptr);
                      Test::clickCentre(*help);
                      Gtk::Widget* menu = nullptr;
                      EXPECT_TRUE(runMainLoopUntil([&] { return (menu = Test::openPopover(Test::window())); }));
                      Test::chooseItem(menu, "What's New");
                      if (InfoSheetView* sheet = Test::sheetShown()) Test::clickCentre(sheet->okButton());
                    }},
        FocusAction{"RenameDialogCancelledByEscape",
                    [] {
                      Gtk::Widget* menu = Test::openRowMenu();
                      sigc::connection answering = Test::answerDialog("Escape");
                      Test::chooseItem(menu, "Rename\u2026");
                      answering.disconnect();
                    }},
        FocusAction{"ConfirmDialogCancelled",
                    [] {
                      Test::clickCentre(*Test::content().tabBar().tab(Test::project.string())->button, 3);
                      Gtk::Widget* menu = nullptr;
                      EXPECT_TRUE(runMainLoopUntil([&] { return (menu = Test::content().tabBar().menu()); }));
                      sigc::connection answering = Test::answerDialog("Escape");
                      Test::chooseItem(menu, std::string(RepoTabBar::removeTitle));
                      answering.disconnect();
                    }},
        FocusAction{"TheStatusSwitch", [] { Test::clickCentre(Test::content().tabBar().statusButton()); }},
        FocusAction{"TheReviewSwitchToBoth",
                    [] { Test::clickCentre(Test::content().header().reviewSwitch().bothButton()); }},
        FocusAction{"TheReviewSwitchToChangesAndBack",
                    [] {
                      Test::clickCentre(Test::content().header().reviewSwitch().changesButton());
                      Test::clickCentre(Test::content().header().reviewSwitch().terminalButton());
                    }},
        FocusAction{"TheChangesWindowClosed",
                    [] {
                      Test::clickCentre(Test::content().header().reviewSwitch().windowButton());
                      ReviewWindow* changes = nullptr;
                      EXPECT_TRUE(runMainLoopUntil([&] {
                        return (changes = Test::content().reviewWindows().find(Test::selected())) != nullptr &&
                               changes->is_active();
                      }));
                      if (changes != nullptr) Xdo::key(*changes, "ctrl+shift+q");
                    }}),
    [](const ::testing::TestParamInfo<FocusAction>& info) { return info.param.name; });

TEST_F(ParlowenAppFocusTest, TabWalksTheHeadersButtonsInOrderAndTheFocusStaysOnEach) {
  SessionHeader& header = content().header();
  std::vector<Gtk::Widget*> expected{header.drafts().button(), &header.flagButton(), &header.doneButton(),
                                     &header.archiveButton()};
  // The app's own code puts the focus on the first button; the keyboard
  // walks on from there.
  Xdo::key(window(), "shift");
  header.drafts().button()->grab_focus();
  // Work queued so far (the app's own focus moves among it) has run.
  waitUntilIdle();
  ASSERT_EQ(window().get_focus(), header.drafts().button()) << focusName(window());
  std::vector<Gtk::Widget*> walked{window().get_focus()};
  for (std::size_t step = 1; step < expected.size(); ++step) {
    Xdo::key(window(), "Tab");
    walked.push_back(window().get_focus());
  }
  EXPECT_EQ(walked, expected) << "Tab from Drafts went to " << focusName(window());
  // Space presses the button the keyboard is on; the button makes way for
  // its counterpart, and the keys go back to the terminal.
  Xdo::key(window(), "shift+Tab");
  Xdo::key(window(), "shift+Tab");
  ASSERT_EQ(window().get_focus(), &header.flagButton());
  const bool flagged = store->record(selected())->isFlagged();
  Xdo::key(window(), "space");
  EXPECT_TRUE(runMainLoopUntil([&] { return store->record(selected())->isFlagged() != flagged; }));
  EXPECT_TRUE(runMainLoopUntil([&] { return terminalHasFocus(); })) << focusName(window());
}

// Space presses the button the keyboard is on, and the button makes way
// for its counterpart ("Mark as done" for "Mark as not done"): the keys go
// back to the terminal, and the Space that pressed the button is not typed
// there too, nor does it press anything else, however long it is held (a
// held key repeats its press, here once more before its release). Each
// button twice, into its other state and back.
TEST_F(ParlowenAppFocusTest, SpaceOnAHeaderButtonThatMakesWayTypesNothingInTheTerminal) {
  SessionHeader& header = content().header();
  struct Toggle {
    std::string name;
    std::function<Gtk::Widget&()> button;
    std::function<bool()> state;
  };
  const std::vector<Toggle> toggles{
      {"return mark", [&]() -> Gtk::Widget& { return header.flagButton(); },
       [&] { return store->record(selected())->isFlagged(); }},
      {"done", [&]() -> Gtk::Widget& { return header.doneButton(); },
       [&] { return store->record(selected())->isDone(); }},
  };
  for (const Toggle& toggle : toggles) {
    for (int press = 1; press <= 2; ++press) {
      SCOPED_TRACE(toggle.name + ", press " + std::to_string(press));
      // The keyboard walks there from the first button, which the app's own
      // code focuses (after a key: the click before is over).
      Xdo::key(window(), "shift");
      header.drafts().button()->grab_focus();
      ASSERT_TRUE(runMainLoopUntil([&] { return window().get_focus() == header.drafts().button(); }));
      for (int step = 0; step < 4 && window().get_focus() != &toggle.button(); ++step) Xdo::key(window(), "Tab");
      ASSERT_EQ(window().get_focus(), &toggle.button()) << focusName(window());
      const bool before = toggle.state();
      xdotool({"keydown", "space"});
      ASSERT_TRUE(runMainLoopUntil([&] { return toggle.state() != before; }));
      ASSERT_TRUE(runMainLoopUntil([&] { return terminalHasFocus(); })) << focusName(window());
      xdotool({"keydown", "space"});
      xdotool({"keyup", "space"});
      expectLineReachedTheTerminal("add an index on users (" + toggle.name + " " + std::to_string(press) + ")");
    }
  }
}

TEST_F(ParlowenAppFocusTest, ReopenedDraftsTakeTheKeysInTheEditorWithNoDraftSelected) {
  store->updateRecord(selected(),
                      [](SessionRecord& record) { record.drafts = std::vector<std::string>{"add an index on users"}; });
  DraftsButton& drafts = content().header().drafts();
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    openDrafts();
    DraftsPanel& panel = *drafts.panel();
    ASSERT_TRUE(runMainLoopUntil([&] { return !panel.rows().empty() && panel.rows()[0].text->get_mapped(); }));
    EXPECT_TRUE(runMainLoopUntil([&] { return window().get_focus() == &panel.editor(); })) << focusName(window());
    waitUntilIdle();
    int start = 0, end = 0;
    EXPECT_FALSE(panel.rows()[0].text->get_selection_bounds(start, end)) << "the first draft shows selected";
    saveScreenshot(drafts.popover(), "drafts-reopened-" + std::to_string(opening));
    Xdo::key(window(), "Escape");
    ASSERT_TRUE(runMainLoopUntil([&] { return !drafts.isOpen(); }));
  }
  store->updateRecord(selected(), [](SessionRecord& record) { record.drafts.reset(); });
}

// The keyboard beyond the terminal: F6 and Shift+F6 walk the window's
// panes, each control the keys reach keeps them and shows its ring until
// the user acts, and Escape (or a click) gives them back to the terminal.
// Each row ends as the user does, typing a line into the terminal.
class KeyboardTable : public ParlowenAppFocusTest, public ::testing::WithParamInterface<FocusAction> {
 public:
  /// The pane that holds the keyboard focus, by name.
  static std::string focusedPane() {
    Gtk::Widget* focus = window().get_focus();
    if (focus == nullptr) return "nothing";
    const auto in = [&](Gtk::Widget* root) { return root != nullptr && (focus == root || focus->is_ancestor(*root)); };
    if (focus == terminal()) return "terminal";
    if (in(&content().sessionList())) return "list";
    if (in(&content().tabBar())) return "tabs";
    if (in(&content().header())) return "header";
    if (in(&content().archivedBanner())) return "archived";
    if (in(content().changesBeside()) || in(content().changesInFront())) return "changes";
    return focusName(window());
  }

  /// Presses `key` and lets what it moves settle: a focus owner that would
  /// take the keys back has done so by then.
  static void press(const std::string& key) {
    Xdo::key(window(), key);
    waitUntilIdle();
    waitForFrames(window(), 2);
    waitUntilIdle();
  }

  static ReviewView& showChanges(ReviewPlacement placement) {
    StoreProbe::write(app->store()->reviewPlacement).set({{selected(), placement}});
    ReviewView* view = nullptr;
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
          view = placement == ReviewPlacement::both ? content().changesBeside() : content().changesInFront();
          return view != nullptr && view->get_mapped() && view->pane() != nullptr && view->model().diff().has_value() &&
                 view->model().diff()->files.size() == 2;
        },
        30s))
        << "the changes are shown";
    waitUntilIdle();
    waitForFrames(window(), 2);
    return *view;
  }

  /// A place the keyboard focus stopped at, and its pane.
  struct Stop {
    Gtk::Widget* widget;
    std::string pane;
  };

  /// Presses Tab from the focus round the window until it comes back to a
  /// stop or reaches the terminal (the shell keeps Tab there), and checks
  /// at each stop that the user sees its ring (saved as <name>-<n>) on
  /// something they can act on.
  static std::vector<Stop> walkTheTabChain(const std::string& name) {
    constexpr std::size_t mostStops = 40;
    std::vector<Stop> stops;
    const auto seen = [&](Gtk::Widget* focus) {
      return std::any_of(stops.begin(), stops.end(), [&](const Stop& stop) { return stop.widget == focus; });
    };
    for (Gtk::Widget* focus = window().get_focus(); focus != nullptr && !seen(focus) && stops.size() < mostStops;
         focus = window().get_focus()) {
      stops.push_back({focus, focusedPane()});
      const std::string shot = name + "-" + std::to_string(stops.size());
      EXPECT_TRUE(showsFocusRing(*focus, shot)) << stops.back().pane;
      EXPECT_FALSE(GTK_IS_SCROLLED_WINDOW(focus->gobj()) || GTK_IS_VIEWPORT(focus->gobj()))
          << shot << ": the keys are on a scrolling frame, not on anything in it";
      if (focus == terminal()) break;
      press("Tab");
    }
    return stops;
  }

  static void backToTheTerminal() {
    StoreProbe::write(app->store()->reviewPlacement).set({});
    EXPECT_TRUE(runMainLoopUntil([] { return terminal() != nullptr && terminal()->get_mapped(); }));
    waitUntilIdle();
    if (!terminalHasFocus()) Xdo::key(window(), "Escape");
    EXPECT_TRUE(runMainLoopUntil([] { return terminalHasFocus(); })) << focusedPane();
  }
};

TEST_P(KeyboardTable, TheKeysGoWhereTheyMoveAndBackToTheTerminal) {
  GetParam().act();
  if (HasFatalFailure()) return;
  expectLineReachedTheTerminal("add an index on orders (" + GetParam().name + ")");
}

using Keys = KeyboardTable;

INSTANTIATE_TEST_SUITE_P(
    ParlowenAppFocusTest, KeyboardTable,
    ::testing::Values(
        FocusAction{"TabStaysInTheTerminalF6GoesToTheListAndStaysEscapeComesBack",
                    [] {
                      // Tab is the shell's; Ctrl+U takes it back out of the line.
                      Keys::press("Tab");
                      EXPECT_EQ(Keys::focusedPane(), "terminal") << "the shell keeps Tab";
                      Keys::press("ctrl+u");
                      Keys::press("F6");
                      EXPECT_EQ(Keys::focusedPane(), "tabs");
                      Keys::press("F6");
                      ASSERT_EQ(Keys::focusedPane(), "list");
                      EXPECT_EQ(Test::window().get_focus(), Test::content().sessionList().rowOf(Test::selected()))
                          << "on the selected session's row";
                      EXPECT_TRUE(Test::window().get_focus_visible()) << "with its ring";
                      EXPECT_TRUE(showsFocusRing(*Test::window().get_focus(), "keyboard-f6-list"));
                      // The arrows walk the rows, choosing each session on the way,
                      // and the keys stay in the list.
                      SessionList& list = Test::content().sessionList();
                      Gtk::Widget* row = list.rowOf(Test::selected());
                      Gtk::Widget* otherRow = list.rowOf(Test::other());
                      ASSERT_TRUE(row != nullptr && otherRow != nullptr);
                      const bool otherBelow = row->get_allocation().get_y() < otherRow->get_allocation().get_y();
                      Keys::press(otherBelow ? "Down" : "Up");
                      EXPECT_EQ(Test::window().get_focus(), otherRow);
                      EXPECT_TRUE(runMainLoopUntil([] { return *Test::app->store()->selectedId == Test::other(); }));
                      Keys::press(otherBelow ? "Up" : "Down");
                      EXPECT_EQ(Test::window().get_focus(), row);
                      EXPECT_TRUE(runMainLoopUntil([] { return *Test::app->store()->selectedId == Test::selected(); }));
                      Keys::press("Escape");
                      EXPECT_EQ(Keys::focusedPane(), "terminal");
                    }},
        FocusAction{"F10StaysWithTheTerminalAndOpensTheMenuBarFromTheList",
                    [] {
                      // The terminal's programs read F10; elsewhere it opens the menu bar.
                      Keys::press("F10");
                      EXPECT_EQ(Keys::focusedPane(), "terminal");
                      EXPECT_EQ(Test::openPopover(Test::window()), nullptr) << "F10 opened a menu over the terminal";
                      // The program got it; Ctrl+U takes it back out of the line.
                      Keys::press("ctrl+u");
                      Keys::press("F6");
                      Keys::press("F6");
                      ASSERT_EQ(Keys::focusedPane(), "list");
                      Keys::press("F10");
                      EXPECT_NE(Test::openPopover(Test::window()), nullptr) << "F10 in the list opened no menu";
                      // Closed, it gives the keys back to the row that held them.
                      Keys::press("Escape");
                      EXPECT_EQ(Test::openPopover(Test::window()), nullptr);
                      EXPECT_EQ(Test::window().get_focus(), Test::content().sessionList().rowOf(Test::selected()))
                          << Keys::focusedPane();
                      Keys::press("Escape");
                      EXPECT_EQ(Keys::focusedPane(), "terminal");
                    }},
        FocusAction{"ARowMenuOpenedByKeyboardAndClosedByEscapeGivesTheKeysBackToTheRow",
                    [] {
                      Keys::press("F6");
                      Keys::press("F6");
                      ASSERT_EQ(Keys::focusedPane(), "list");
                      Gtk::Widget* row = Test::window().get_focus();
                      for (const std::string key : {"shift+F10", "Menu"}) {
                        Keys::press(key);
                        EXPECT_NE(Test::rowMenu(), nullptr) << key << " opened no menu";
                        Keys::press("Escape");
                        EXPECT_EQ(Test::rowMenu(), nullptr) << key;
                        EXPECT_EQ(Test::window().get_focus(), row)
                            << key << ": the keys went to " << Keys::focusedPane();
                      }
                      Keys::press("Escape");
                      EXPECT_EQ(Keys::focusedPane(), "terminal");
                    }},
        FocusAction{"F6AndShiftF6WalkThePanesBesideTheChanges",
                    [] {
                      Keys::showChanges(ReviewPlacement::both);
                      Test::clickCentre(*Test::terminal());
                      ASSERT_TRUE(runMainLoopUntil([] { return Test::terminalHasFocus(); }));
                      std::vector<std::string> forward, back;
                      for (int step = 0; step < 5; ++step) {
                        Keys::press("F6");
                        forward.push_back(Keys::focusedPane());
                      }
                      for (int step = 0; step < 5; ++step) {
                        Keys::press("shift+F6");
                        back.push_back(Keys::focusedPane());
                      }
                      EXPECT_EQ(forward, (std::vector<std::string>{"changes", "tabs", "list", "header", "terminal"}));
                      EXPECT_EQ(back, (std::vector<std::string>{"header", "list", "tabs", "changes", "terminal"}));
                      Keys::press("ctrl+Tab");
                      EXPECT_EQ(Keys::focusedPane(), "changes") << "Ctrl+Tab leaves the terminal as F6 does";
                      Keys::backToTheTerminal();
                    }},
        FocusAction{"TheArchivedBannerIsReachedByF6AndTab",
                    [] {
                      SessionRecord record = makeRecord(Test::project.string(), Test::project.string());
                      record.archived = true;
                      const Uuid archived = record.id;
                      StoreProbe::write(Test::app->store()->sessions).update([&](std::vector<SessionRecord>& records) {
                        records.push_back(record);
                      });
                      Test::app->store()->select(archived);
                      Gtk::Button& restore = Test::content().restoreAndResumeButton();
                      EXPECT_TRUE(runMainLoopUntil([&] { return restore.get_mapped(); }));
                      waitForFrames(Test::window(), 2);
                      std::vector<std::string> walked;
                      for (int step = 0; step < 6 && Test::window().get_focus() != &restore; ++step) {
                        Keys::press("F6");
                        walked.push_back(Keys::focusedPane());
                      }
                      EXPECT_EQ(Test::window().get_focus(), &restore) << ::testing::PrintToString(walked);
                      EXPECT_EQ(*Test::app->store()->selectedId, archived) << "walking the list chose nothing";
                      EXPECT_TRUE(Test::window().get_focus_visible());
                      const auto ring = Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE;
                      EXPECT_EQ(restore.get_state_flags() & ring, ring) << "the button draws its focus ring";
                      EXPECT_TRUE(showsFocusRing(restore, "keyboard-archived-banner"));
                      // Its other buttons, on their own grounds.
                      for (const std::string button : {"restore", "remove"}) {
                        Keys::press("Tab");
                        Gtk::Widget* focus = Test::window().get_focus();
                        ASSERT_EQ(Keys::focusedPane(), "archived");
                        EXPECT_TRUE(showsFocusRing(*focus, "keyboard-archived-banner-" + button));
                      }
                      // Tab from the header's last button reaches it too.
                      Keys::press("shift+F6");
                      EXPECT_EQ(Keys::focusedPane(), "header");
                      for (int step = 0; step < 6 && Test::window().get_focus() != &restore; ++step) Keys::press("Tab");
                      EXPECT_EQ(Test::window().get_focus(), &restore) << focusName(Test::window());
                      Test::app->store()->select(Test::selected());
                      Test::app->store()->close(archived);
                      EXPECT_TRUE(runMainLoopUntil([] { return Test::savedIds().size() == Test::sessions.size(); }));
                      Keys::backToTheTerminal();
                    }},
        FocusAction{"TheDiffsLinesAreOneTabStop",
                    [] {
                      ReviewView& changes = Keys::showChanges(ReviewPlacement::both);
                      Gtk::ListView& lines = changes.pane()->list();
                      // Into the lines: the changes' first stops come before them.
                      Keys::press("F6");
                      ASSERT_EQ(Keys::focusedPane(), "changes");
                      const auto inLines = [&] {
                        Gtk::Widget* focus = Test::window().get_focus();
                        return focus != nullptr && focus->is_ancestor(lines);
                      };
                      std::vector<std::string> stops;
                      for (int step = 0; step < 10 && !inLines(); ++step) {
                        Keys::press("Tab");
                        stops.push_back(focusName(Test::window()));
                      }
                      ASSERT_TRUE(inLines()) << ::testing::PrintToString(stops);
                      Gtk::Widget* first = Test::window().get_focus();
                      Keys::press("Down");
                      EXPECT_TRUE(inLines()) << "the arrows move among the lines";
                      EXPECT_NE(Test::window().get_focus(), first);
                      EXPECT_TRUE(showsFocusRing(*Test::window().get_focus(), "keyboard-diff-line"));
                      Keys::press("Tab");
                      EXPECT_FALSE(inLines()) << "Tab leaves the lines at once";
                      Keys::press("shift+Tab");
                      EXPECT_TRUE(inLines()) << "and Shift+Tab comes back into them";
                      Keys::press("shift+Tab");
                      EXPECT_FALSE(inLines()) << "and leaves them on the other side";
                      Keys::backToTheTerminal();
                    }},
        FocusAction{"NextFileTakesTheFocusRingWithTheHighlight",
                    [] {
                      ReviewView& changes = Keys::showChanges(ReviewPlacement::changes);
                      ASSERT_NE(changes.fileList(), nullptr);
                      // The view makes its file list again as it lays out: looked up each time.
                      const auto focusedFile = [&]() -> std::optional<std::size_t> {
                        Gtk::Widget* focus = Test::window().get_focus();
                        ReviewFileList* files = changes.fileList();
                        if (focus == nullptr || files == nullptr || !focus->is_ancestor(files->list())) {
                          return std::nullopt;
                        }
                        auto* row = dynamic_cast<ReviewFileRow*>(focus->get_first_child());
                        return row != nullptr ? std::optional(row->file()) : std::nullopt;
                      };
                      const auto shownFile = [&] { return changes.model().ordered()[changes.model().shownIndex()]; };
                      // A click on the shown file puts the focus on it.
                      const std::function<ReviewFileRow*(Gtk::Widget&)> rowShowing =
                          [&](Gtk::Widget& root) -> ReviewFileRow* {
                        auto* row = dynamic_cast<ReviewFileRow*>(&root);
                        if (row != nullptr && row->get_mapped() && row->file() == shownFile()) return row;
                        for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
                          if (ReviewFileRow* found = rowShowing(*child)) return found;
                        }
                        return nullptr;
                      };
                      ReviewFileRow* shownRow = rowShowing(changes.fileList()->list());
                      ASSERT_NE(shownRow, nullptr);
                      Test::clickCentre(*shownRow);
                      waitUntilIdle();
                      ASSERT_TRUE(focusedFile()) << focusName(Test::window());
                      EXPECT_EQ(focusedFile(), shownFile());
                      const std::size_t before = shownFile();
                      Keys::press("ctrl+shift+Down");
                      ASSERT_NE(shownFile(), before) << "the next file is shown";
                      EXPECT_EQ(focusedFile(), shownFile()) << "the ring is on the highlighted file";
                      if (focusedFile()) {
                        EXPECT_TRUE(showsFocusRing(*Test::window().get_focus(), "keyboard-next-file"));
                      }
                      Keys::press("ctrl+shift+Up");
                      EXPECT_EQ(shownFile(), before);
                      EXPECT_EQ(focusedFile(), shownFile());
                      Keys::backToTheTerminal();
                    }},
        FocusAction{"EveryStopOfTheTabChainShowsItsRing",
                    [] {
                      for (const ReviewPlacement placement : {ReviewPlacement::both, ReviewPlacement::changes}) {
                        const std::string shown = placement == ReviewPlacement::both ? "beside" : "in-front";
                        SCOPED_TRACE(shown);
                        Keys::showChanges(placement);
                        // Beside the terminal the round starts there, and F6
                        // goes on to the changes; in front of it, from a pane.
                        if (placement == ReviewPlacement::both) {
                          Test::clickCentre(*Test::terminal());
                          ASSERT_TRUE(runMainLoopUntil([] { return Test::terminalHasFocus(); }));
                        }
                        Keys::press("F6");
                        const std::vector<Keys::Stop> stops = Keys::walkTheTabChain("keyboard-ring-" + shown);
                        const auto reached = [&](const std::function<bool(const Keys::Stop&)>& which) {
                          return std::any_of(stops.begin(), stops.end(), which);
                        };
                        for (const std::string pane : {"changes", "tabs", "list", "header"}) {
                          EXPECT_TRUE(reached([&](const Keys::Stop& stop) { return stop.pane == pane; })) << pane;
                        }
                        EXPECT_TRUE(reached([](const Keys::Stop& stop) {
                          return stop.widget == Test::content().sessionList().rowOf(Test::selected());
                        })) << "Tab reaches the list at the selected session's row";
                        if (placement == ReviewPlacement::both) {
                          EXPECT_EQ(stops.back().widget, Test::terminal()) << "the terminal ends the round";
                          continue;
                        }
                        ReviewFileList* files = Test::content().changesInFront()->fileList();
                        ASSERT_NE(files, nullptr);
                        EXPECT_TRUE(reached([&](const Keys::Stop& stop) {
                          return stop.widget->is_ancestor(files->list());
                        })) << "Tab reaches the file list at the shown file";
                      }
                      Keys::backToTheTerminal();
                    }},
        FocusAction{"EscapeClosesSettings",
                    [] {
                      Xdo::key(Test::window(), "ctrl+comma");
                      ASSERT_TRUE(runMainLoopUntil([] {
                        SettingsView* settings = Test::app->settingsWindow();
                        return settings != nullptr && settings->get_visible() && settings->is_active();
                      }));
                      Xdo::key(*Test::app->settingsWindow(), "Escape");
                      EXPECT_TRUE(runMainLoopUntil([] {
                        SettingsView* settings = Test::app->settingsWindow();
                        return settings == nullptr || !settings->get_visible();
                      })) << "Settings is still open";
                      // Settings stands apart from the main window, which the user
                      // then brings back to type.
                      Test::window().present();
                      EXPECT_TRUE(runMainLoopUntil([] { return Test::window().is_active(); }));
                    }}),
    [](const ::testing::TestParamInfo<FocusAction>& info) { return info.param.name; });
