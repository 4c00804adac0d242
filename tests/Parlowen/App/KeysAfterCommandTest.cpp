// Test label: app
// Where the keys go after a command: however the user gives it (a shortcut
// tapped quickly or held, a menu item clicked, greyed or not, a menu left by
// Escape), the line they type next runs whole in the shell of the session on
// screen, and nothing else changes. The app in this program on a real
// session host, terminal sessions running the login shell in a git project,
// real input through the X server. Each typed line makes a file named after
// its letters and the shell's process, so the file says which shell ran the
// line and whether every key of it arrived.
// Runs under a window manager, which moves the keyboard focus between
// windows as a desktop does.

#include "App/ParlowenApp.h"
#include "AppOnHost.h"
#include "GuiHarness.h"
#include "MainLoop.h"
#include "StoreProbe.h"
#include "WidgetSearch.h"
#include "XdoTool.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

namespace {

using namespace std::chrono_literals;

std::string focusName(Gtk::Window& window) {
  Gtk::Widget* focus = window.get_focus();
  return focus == nullptr ? std::string("nothing") : std::string(G_OBJECT_TYPE_NAME(focus->gobj()));
}

/// The names of the files in `folder`.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); ++it) {
    names.insert(it->path().filename().string());
  }
  return names;
}

/// What the user sees of the sessions: each one's id and whether it is
/// filed away.
std::vector<std::pair<Uuid, bool>> sessionsOf(const SessionStore& store) {
  std::vector<std::pair<Uuid, bool>> seen;
  for (const SessionRecord& record : *store.sessions) seen.emplace_back(record.id, record.archived.value_or(false));
  return seen;
}

/// The order of the list's groups and sections, as the user arranged it.
std::pair<std::vector<std::string>, std::map<std::string, std::vector<std::string>>> orderOf(
    const SessionStore& store) {
  return {*store.groupOrder, *store.sectionOrder};
}

}  // namespace

class KeysAfterCommandTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (app) return;
    run.start();
    if (::testing::Test::HasFatalFailure()) return;
    for (int i = 0; i < 2; ++i) startTerminal();
  }

  static void finish() {
    run.endApp();
    run.endHost();
  }

  /// Starts a terminal in the project, as the store does for the user, and
  /// waits until its shell runs.
  static void startTerminal() {
    SessionStore& store = *app->store();
    const std::size_t before = store.sessions->size();
    store.newSession(project.string(), std::nullopt, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return store.sessions->size() == before + 1; }, 30s));
    adoptWhenRunning(store.sessions->back().id);
  }

  static void adoptWhenRunning(const Uuid& id) {
    SessionStore& store = *app->store();
    ASSERT_TRUE(runMainLoopUntil([&] { return store.runningInHost(id); }, 30s));
    host->adopt(store.hostLink().sessions().at(id).pid);
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->mainWindow()) << "the suite did not start";
    store = app->store();
    StoreProbe::write(store->infoSheet).set(std::nullopt);
    // Each case starts on a running terminal, with the keys in it, as a
    // user who just typed there.
    const auto live = std::find_if(store->sessions->begin(), store->sessions->end(), [&](const SessionRecord& record) {
      return !record.archived.value_or(false) && store->runningInHost(record.id);
    });
    ASSERT_NE(live, store->sessions->end());
    shownBefore = live->id;
    store->select(shownBefore);
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(shownBefore); })) << focusName(window());
    Gtk::Widget& shown = *terminal();
    Xdo::click(shown, shown.get_width() / 2.0, shown.get_height() / 2.0, 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return terminalHasFocus(); })) << focusName(window());
    // Paste has something to put in the shell should it be pressed.
    Gdk::Display::get_default()->get_clipboard()->set_text("touch pasted_");
    filesBefore = filesIn(project);
    sessionsBefore = sessionsOf(*store);
    orderBefore = orderOf(*store);
  }

  static MainWindow& window() { return *app->mainWindow(); }
  static ContentView& content() { return *app->content(); }

  static TerminalView* view() { return app->content()->terminalContainer().view(); }

  static Gtk::Widget* terminal() {
    TerminalView* shown = view();
    return shown == nullptr ? nullptr : Glib::wrap(GTK_WIDGET(shown->terminal()));
  }

  static bool terminalHasFocus() {
    Gtk::Widget* shown = terminal();
    return shown != nullptr && window().get_focus() == shown && window().is_active();
  }

  /// Whether the session `id` is selected, its terminal on screen: the
  /// content shows a selection on its next update.
  bool shows(const Uuid& id) const {
    return *store->selectedId == id && view() != nullptr && view() == StoreProbe::terminal(*store, id).get() &&
           terminal()->get_mapped();
  }

  static void clickCentre(Gtk::Widget& widget, int button = 1) {
    if (auto* root = dynamic_cast<Gtk::Widget*>(widget.get_root())) waitForFrames(*root, 1);
    Xdo::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, button);
  }

  /// Opens the terminal's menu with a right click on its middle.
  static Gtk::PopoverMenu* openTerminalMenu() {
    clickCentre(*terminal(), 3);
    Gtk::PopoverMenu* menu = nullptr;
    EXPECT_TRUE(runMainLoopUntil([&] {
      return (menu = view()->openMenu()) != nullptr && menu->get_mapped() && !sliding(*menu);
    })) << "the terminal's menu did not open";
    if (menu != nullptr) waitForFrames(*menu);
    return menu;
  }

  /// Clicks the item `item` of the open popover menu `menu`.
  static void clickItem(Gtk::Widget* menu, const std::string& item) {
    ASSERT_NE(menu, nullptr) << "no menu for " << item;
    Gtk::Label* entry = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (entry = findLabel(*menu, item)) != nullptr && entry->get_mapped(); }))
        << item;
    clickCentre(*entry);
  }

  /// The line typed: it makes a file named after `word` and the shell.
  static std::string lineOf(const std::string& word) { return "touch " + word + "_$$"; }

  /// Types `line` and Return into the main window, as the user does next.
  static void typeLine(const std::string& line) {
    Xdo::type(window(), line);
    Xdo::key(window(), "Return");
  }

  /// Once the command is done the user sees the session `shown`; they type a line there that makes a file named
  /// after `word` and the shell. It must run whole in that session's shell,
  /// and nothing else may change: no other file is made, and the sessions
  /// are the ones before but for what the command did to them.
  void expectLineRunsIn(const Uuid& shown, const std::string& word,
                        const std::vector<std::pair<Uuid, bool>>& sessionsAfter) {
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(shown); }, 30s)) << "the session is not shown";
    adoptWhenRunning(shown);
    // The user types once the window has settled, as they see it.
    waitUntilIdle();
    waitForFrames(window());
    const std::string focus = focusName(window());
    const pid_t shell = store->hostLink().sessions().at(shown).pid;
    const std::string made = word + "_" + std::to_string(shell);
    if (!lineTyped) typeLine(lineOf(word));
    EXPECT_TRUE(runMainLoopUntil([&] { return filesIn(project).contains(made); }, 30s))
        << "the line did not run whole in the shown session's shell; the keys were on " << focus;
    // A wrong file is made at the same time as a right one would be.
    waitUntilIdle();
    std::set<std::string> expected = filesBefore;
    expected.insert(made);
    EXPECT_EQ(filesIn(project), expected);
    EXPECT_EQ(sessionsOf(*store), sessionsAfter);
    EXPECT_EQ(orderOf(*store), orderBefore) << "the list's groups or sections moved";
    EXPECT_EQ(*store->selectedId, shown);
  }

  /// The session added since the case began.
  std::optional<Uuid> newSession() const {
    const std::vector<std::pair<Uuid, bool>> now = sessionsOf(*store);
    for (const auto& [id, archived] : now) {
      if (std::none_of(sessionsBefore.begin(), sessionsBefore.end(), [&](const auto& old) { return old.first == id; }))
        return id;
    }
    return std::nullopt;
  }

  static inline AppOnHost run;
  static inline std::filesystem::path& project = run.project;
  static inline std::unique_ptr<HostProcess>& host = run.host;
  static inline Glib::RefPtr<ParlowenApp>& app = run.app;
  std::shared_ptr<SessionStore> store;
  Uuid shownBefore;
  /// The command's own way typed the line already.
  bool lineTyped = false;
  std::set<std::string> filesBefore;
  std::vector<std::pair<Uuid, bool>> sessionsBefore;
  std::pair<std::vector<std::string>, std::map<std::string, std::vector<std::string>>> orderBefore;
};

/// Takes the app down once every suite has run.
class KeysAfterCommandEnd : public ::testing::Environment {
 public:
  void TearDown() override { KeysAfterCommandTest::finish(); }
};
const auto* const keysAfterCommandEnd = ::testing::AddGlobalTestEnvironment(new KeysAfterCommandEnd);

/// One way to give a command, then the line typed next: `word` names the
/// file the line makes, with the letters the command's keys could take.
struct CommandWay {
  std::string name;
  std::string word;
  /// Gives the command, the test's fixture at hand.
  std::function<void(KeysAfterCommandTest&)> give;
  /// The session shown after it, and the sessions then.
  std::function<Uuid(KeysAfterCommandTest&)> shown;
  std::function<std::vector<std::pair<Uuid, bool>>(KeysAfterCommandTest&)> sessions;
};

void PrintTo(const CommandWay& way, std::ostream* out) { *out << way.name; }

class KeysAfterCommand : public KeysAfterCommandTest, public ::testing::WithParamInterface<CommandWay> {};

TEST_P(KeysAfterCommand, TheNextTypedLineRunsWholeInTheShownSessionsShell) {
  const CommandWay& way = GetParam();
  way.give(*this);
  if (HasFatalFailure()) return;
  expectLineRunsIn(way.shown(*this), way.word, way.sessions(*this));
}

namespace {

using Fixture = KeysAfterCommandTest;

Uuid sameSession(Fixture& test) { return test.store->selectedId->value_or(Uuid{}); }

/// A new terminal is the one shown after; the others stay.
Uuid theNewOne(Fixture& test) {
  std::optional<Uuid> made;
  EXPECT_TRUE(runMainLoopUntil([&] { return (made = test.newSession()).has_value(); }, 30s)) << "no new session";
  return made.value_or(Uuid{});
}

std::vector<std::pair<Uuid, bool>> unchanged(Fixture& test) { return test.sessionsBefore; }

std::vector<std::pair<Uuid, bool>> withTheNewOne(Fixture& test) {
  std::vector<std::pair<Uuid, bool>> after = test.sessionsBefore;
  after.emplace_back(test.newSession().value_or(Uuid{}), false);
  return after;
}

/// A quick tap of `modifiers`+`letter` as a fast typist's: the press acts
/// at once, and the keys come up while the app is still moving from the
/// terminal it replaced to the one it shows next.
void quickTap(const std::string& modifiers, const std::string& letter) {
  Gtk::Widget* before = Fixture::terminal();
  ASSERT_NE(before, nullptr);
  xdotool({"keydown", "--delay", "0", modifiers + "+" + letter});
  ASSERT_TRUE(runMainLoopUntil([&] { return !before->get_mapped(); }, 30s)) << "the command did not act";
  xdotool({"keyup", "--delay", "0", letter});
  xdotool({"keyup", "--delay", "0", modifiers});
}

/// The same, and the line typed on at once: its keys come while the
/// terminal that was replaced is off screen and the new one is not yet
/// drawn, before the app's next turn.
void quickTapAndTypeOn(Fixture& test, const std::string& modifiers, const std::string& letter,
                       const std::string& word) {
  quickTap(modifiers, letter);
  xdotool({"type", "--delay", "0", Fixture::lineOf(word)});
  xdotool({"key", "--delay", "0", "Return"});
  test.lineTyped = true;
}

/// Whether the item `title` of `menu` shows greyed.
bool greyed(Gtk::Widget& menu, const std::string& title) {
  Gtk::Label* label = findLabel(menu, title);
  return label != nullptr && !label->is_sensitive();
}

/// The shown session put in a group of its own, then its row's menu opened
/// and the one of the group's moves that has nowhere to go clicked.
void clickTheGroupsGreyedMove(Fixture& test) {
  test.store->updateRecord(test.shownBefore, [](SessionRecord& record) { record.group = "build"; });
  SessionList& list = Fixture::content().sessionList();
  SessionRowWidget* row = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] { return (row = list.rowOf(test.shownBefore)) != nullptr && row->get_mapped(); }));
  waitUntilIdle();
  test.orderBefore = orderOf(*test.store);
  Fixture::clickCentre(*row, 3);
  Gtk::PopoverMenu* menu = nullptr;
  ASSERT_TRUE(
      runMainLoopUntil([&] { return (menu = list.openMenu()) != nullptr && menu->get_mapped() && !sliding(*menu); }));
  waitForFrames(*menu);
  const bool downGreyed = greyed(*menu, "Move Group Down");
  const std::string item = downGreyed ? "Move Group Down" : "Move Group Up";
  ASSERT_TRUE(greyed(*menu, item)) << "neither of the group's moves is greyed";
  Fixture::clickItem(menu, item);
}

/// After an archive the session shown next; the archived one is filed away.
Uuid theNextOne(Fixture& test) {
  const Uuid archived = test.shownBefore;
  EXPECT_TRUE(runMainLoopUntil([&] { return test.store->selectedId->value_or(archived) != archived; }, 30s));
  return test.store->selectedId->value_or(Uuid{});
}

std::vector<std::pair<Uuid, bool>> withTheShownOneArchived(Fixture& test) {
  std::vector<std::pair<Uuid, bool>> after = test.sessionsBefore;
  for (auto& [id, archived] : after) archived = archived || id == test.shownBefore;
  return after;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    KeysAfterCommandTest, KeysAfterCommand,
    ::testing::Values(
        CommandWay{"NewTerminalByAQuickTap", "t1t2T3", [](Fixture&) { quickTap("ctrl+shift", "t"); }, theNewOne,
                   withTheNewOne},
        // Held as long as a slow typist holds a key: this held before.
        CommandWay{"NewTerminalByAHeldShortcut", "t1t2T3",
                   [](Fixture&) { Xdo::tap(Fixture::window(), "ctrl+shift+t", 80ms); }, theNewOne, withTheNewOne},
        CommandWay{"NewTerminalByAQuickTapTypedOnAtOnce", "t4t5T6",
                   [](Fixture& test) { quickTapAndTypeOn(test, "ctrl+shift", "t", "t4t5T6"); }, theNewOne,
                   withTheNewOne},
        CommandWay{"ArchiveByAQuickTap", "w1w2W3", [](Fixture&) { quickTap("ctrl+shift", "w"); }, theNextOne,
                   withTheShownOneArchived},
        CommandWay{"TheTerminalMenusGreyedCopy", "typed_hello",
                   [](Fixture&) {
                     Gtk::PopoverMenu* menu = Fixture::openTerminalMenu();
                     Fixture::clickItem(menu, "Copy");
                   },
                   sameSession, unchanged},
        CommandWay{"TheTerminalMenusSelectAll", "selected_hello",
                   [](Fixture&) {
                     Gtk::PopoverMenu* menu = Fixture::openTerminalMenu();
                     Fixture::clickItem(menu, "Select All");
                   },
                   sameSession, unchanged},
        CommandWay{"TheRowMenusGreyedGroupMove", "grouped_hello", clickTheGroupsGreyedMove, sameSession, unchanged},
        // This held before.
        CommandWay{"TheTerminalMenuLeftByEscape", "escaped_hello",
                   [](Fixture&) {
                     Fixture::openTerminalMenu();
                     Xdo::key(Fixture::window(), "Escape");
                   },
                   sameSession, unchanged}),
    [](const ::testing::TestParamInfo<CommandWay>& info) { return info.param.name; });
