// Test label: app
// What the user types right after asking for a new session, before its
// terminal is on screen with the keys: by every road a start is asked (the
// shortcut from a terminal or from a button, the empty state's button) the
// line goes whole to the new session's shell, in order, and no control
// takes a key meanwhile. And what ends the wait early: a click, a
// navigation key, another window taking the keys, the time limit. The app
// in this program on a real session host, terminal sessions running the
// login shell in a git project, real input through the X server. The keys
// are sent before the app's next turn, so they all wait in the queue while
// the start is under way. Each typed line makes a file named after its
// letters and the shell's process, so the file says which shell ran it and
// whether every key arrived.
// Runs under a window manager, which moves the keyboard focus between
// windows as a desktop does.

#include "App/ParlowenApp.h"
#include "AppOnHost.h"
#include "GuiHarness.h"
#include "MainLoop.h"
#include "StoreProbe.h"
#include "XdoTool.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

namespace {

using namespace std::chrono_literals;

std::set<std::string> filesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

/// The app's windows on screen.
std::size_t windowsShown() {
  std::size_t shown = 0;
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) shown += window->get_mapped() ? 1 : 0;
  return shown;
}

}  // namespace

class TypeAheadTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (app) return;
    run.start();
    if (::testing::Test::HasFatalFailure()) return;
    SessionStore& store = *app->store();
    store.newSession(run.project.string(), std::nullopt, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return store.sessions->size() == 1; }, 30s));
    ASSERT_TRUE(runMainLoopUntil([&] { return store.runningInHost(store.sessions->back().id); }, 30s));
  }

  static void finish() {
    run.endApp();
    run.endHost();
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->mainWindow()) << "the suite did not start";
    store = app->store();
    ASSERT_TRUE(runMainLoopUntil([&] { return !content().typeAhead().holding(); }, 30s));
    // Each case starts on a running terminal with the keys in it.
    const auto live = std::find_if(store->sessions->begin(), store->sessions->end(),
                                   [&](const SessionRecord& record) { return store->runningInHost(record.id); });
    ASSERT_NE(live, store->sessions->end());
    shownBefore = live->id;
    store->select(shownBefore);
    TerminalView* view = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
      view = content().terminalContainer().view();
      return view != nullptr && view == StoreProbe::terminal(*store, shownBefore).get() && view->get_mapped() &&
             window().is_active();
    })) << "the terminal is not shown";
    // A click puts the keys in it, wherever a case left them.
    waitForFrames(window());
    Xdo::click(*view, view->get_width() / 2.0, view->get_height() / 2.0, 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return window().get_focus() == &view->terminalWidget(); }))
        << "the terminal did not take the keys";
    waitUntilIdle();
    filesBefore = filesIn(run.project);
    sessionsBefore = store->sessions->size();
    reposBefore = store->repos->size();
    windowsBefore = windowsShown();
  }

  static MainWindow& window() { return *app->mainWindow(); }
  static ContentView& content() { return *app->content(); }

  /// The line typed: it makes a file named after `word` and the shell.
  static std::string lineOf(const std::string& word) { return " touch " + word + "_$$"; }

  /// Types the line and Return at once, queued before the app's next turn.
  static void typeLineAtOnce(const std::string& word) {
    xdotool({"type", "--delay", "0", lineOf(word)});
    xdotool({"key", "--delay", "0", "Return"});
  }

  /// The one session the case started, once it runs.
  std::optional<Uuid> startedSession() {
    std::optional<Uuid> made;
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
          if (store->sessions->size() <= sessionsBefore) return false;
          made = store->sessions->back().id;
          return store->runningInHost(*made);
        },
        30s))
        << "no session started";
    return made;
  }

  /// The line ran whole in the shell of the session the case started, and
  /// nothing else happened: one session more, no project added, no window
  /// opened, no other file made.
  void expectLineRanInTheNewShell(const std::string& word) {
    const std::optional<Uuid> made = startedSession();
    ASSERT_TRUE(made);
    const std::string file = word + "_" + std::to_string(store->hostLink().sessions().at(*made).pid);
    EXPECT_TRUE(runMainLoopUntil([&] { return filesIn(run.project).contains(file); }, 30s))
        << "the line did not run whole in the new shell";
    waitUntilIdle();
    std::set<std::string> expected = filesBefore;
    expected.insert(file);
    EXPECT_EQ(filesIn(run.project), expected);
    EXPECT_EQ(store->sessions->size(), sessionsBefore + 1) << "a key started another session";
    EXPECT_EQ(store->repos->size(), reposBefore) << "a key added a project";
    EXPECT_EQ(windowsShown(), windowsBefore) << "a key opened a window";
    EXPECT_EQ(*store->selectedId, made);
    EXPECT_FALSE(content().typeAhead().holding());
  }

  static inline AppOnHost run;
  static inline Glib::RefPtr<ParlowenApp>& app = run.app;
  std::shared_ptr<SessionStore> store;
  Uuid shownBefore;
  std::set<std::string> filesBefore;
  std::size_t sessionsBefore = 0;
  std::size_t reposBefore = 0;
  std::size_t windowsBefore = 0;
};

/// Takes the app down once every suite has run: an application registers
/// once per process.
class TypeAheadEnd : public ::testing::Environment {
 public:
  void TearDown() override { TypeAheadTest::finish(); }
};
const auto* const typeAheadEnd = ::testing::AddGlobalTestEnvironment(new TypeAheadEnd);

/// One road to a new session, taken with the keys where that road leaves them.
struct StartRoad {
  std::string name;
  std::function<void(TypeAheadTest&)> take;
};

void PrintTo(const StartRoad& road, std::ostream* out) { *out << road.name; }

class TypeAheadRoads : public TypeAheadTest, public ::testing::WithParamInterface<StartRoad> {};

TEST_P(TypeAheadRoads, TheLineTypedAtOnceRunsWholeInTheNewSessionsShell) {
  GetParam().take(*this);
  if (HasFatalFailure()) return;
  typeLineAtOnce("typed");
  expectLineRanInTheNewShell("typed");
}

INSTANTIATE_TEST_SUITE_P(TypeAheadTest, TypeAheadRoads,
                         ::testing::Values(
                             // Before, the line ran in the shell of the terminal shown before.
                             StartRoad{"ShortcutFromATerminal",
                                       [](TypeAheadTest&) {
                                         xdotool({"key", "--delay", "0", "ctrl+shift+t"});
                                       }},
                             // Before, the Space pressed the button: the project chooser opened.
                             // No session shown, as at start, where GTK gives the button the keys.
                             StartRoad{"ShortcutFromTheAddProjectButton",
                                       [](TypeAheadTest& test) {
                                         StoreProbe::write(test.store->selectedId).set(std::nullopt);
                                         ASSERT_TRUE(runMainLoopUntil([] {
                                           return !TypeAheadTest::content().sessionViewBuilt() ||
                                                  !TypeAheadTest::content().sessionView().get_visible();
                                         }));
                                         Gtk::Button& button = TypeAheadTest::content().tabBar().projectButton();
                                         ASSERT_TRUE(button.grab_focus());
                                         ASSERT_TRUE(runMainLoopUntil(
                                             [&] { return TypeAheadTest::window().get_focus() == &button; }));
                                         waitUntilIdle();
                                         ASSERT_EQ(TypeAheadTest::window().get_focus(), &button)
                                             << "the button kept the keys";
                                         xdotool({"key", "--delay", "0", "ctrl+shift+t"});
                                       }},
                             // Before, the Space pressed the button again: a second terminal.
                             StartRoad{"TheEmptyStatesNewTerminalButton",
                                       [](TypeAheadTest& test) {
                                         StoreProbe::write(test.store->selectedId).set(std::nullopt);
                                         Gtk::Button& button = TypeAheadTest::content().newTerminalButton();
                                         ASSERT_TRUE(runMainLoopUntil([&] { return button.get_mapped(); }));
                                         waitForFrames(TypeAheadTest::window());
                                         Xdo::click(button, button.get_width() / 2.0, button.get_height() / 2.0, 1);
                                       }}),
                         [](const ::testing::TestParamInfo<StartRoad>& info) { return info.param.name; });

/// One way the user ends the wait before the session comes, and where the
/// keys typed after it go.
struct WaitEnd {
  std::string name;
  std::function<void(TypeAheadTest&)> end;
};

void PrintTo(const WaitEnd& way, std::ostream* out) { *out << way.name; }

class TypeAheadEnds : public TypeAheadTest, public ::testing::WithParamInterface<WaitEnd> {};

// A start asked but not yet made (as while the host is not linked): the
// keys are held until the user goes elsewhere; what they type there then is
// theirs, and nothing held before reaches it or the terminal.
TEST_P(TypeAheadEnds, TheUserGoingElsewhereEndsTheWaitAndTheKeysGoThere) {
  TypeAhead& typeAhead = content().typeAhead();
  store->startAsked.emit();
  ASSERT_TRUE(typeAhead.holding());
  Gtk::Button& button = content().tabBar().projectButton();
  ASSERT_TRUE(button.grab_focus());
  xdotool({"type", "--delay", "0", "held"});
  ASSERT_TRUE(runMainLoopUntil([&] { return typeAhead.held() == "held"; })) << typeAhead.held();
  GetParam().end(*this);
  EXPECT_TRUE(runMainLoopUntil([&] { return !typeAhead.holding(); })) << "the wait went on";
  EXPECT_EQ(typeAhead.held(), "");
  // Nothing typed reached the shell, and no key pressed a button.
  waitUntilIdle();
  EXPECT_EQ(filesIn(run.project), filesBefore);
  EXPECT_EQ(store->sessions->size(), sessionsBefore);
  EXPECT_EQ(store->repos->size(), reposBefore);
}

INSTANTIATE_TEST_SUITE_P(
    TypeAheadTest, TypeAheadEnds,
    ::testing::Values(WaitEnd{"AClickOnTheSessionsRow",
                              [](TypeAheadTest& test) {
                                SessionRowWidget* row = TypeAheadTest::content().sessionList().rowOf(test.shownBefore);
                                ASSERT_NE(row, nullptr);
                                Xdo::click(*row, row->get_width() / 2.0, row->get_height() / 2.0, 1);
                              }},
                      WaitEnd{"ANavigationKey",
                              [](TypeAheadTest&) {
                                xdotool({"key", "--delay", "0", "F6"});
                              }},
                      WaitEnd{"AnotherWindowTakingTheKeys",
                              [](TypeAheadTest&) {
                                Gtk::Window dialog;
                                dialog.set_transient_for(TypeAheadTest::window());
                                dialog.set_modal(true);
                                dialog.present();
                                EXPECT_TRUE(runMainLoopUntil([&] { return dialog.is_active(); }, 30s))
                                    << "the dialog took no keys";
                                EXPECT_FALSE(TypeAheadTest::content().typeAhead().holding());
                                dialog.hide();
                              }},
                      WaitEnd{"TheTimeLimit",
                              [](TypeAheadTest&) {
                                const auto asked = std::chrono::steady_clock::now();
                                EXPECT_TRUE(runMainLoopUntil(
                                    [&] { return !TypeAheadTest::content().typeAhead().holding(); }, 30s));
                                EXPECT_GE(std::chrono::steady_clock::now() - asked, TypeAhead::longest - 1s);
                              }}),
    [](const ::testing::TestParamInfo<WaitEnd>& info) { return info.param.name; });
