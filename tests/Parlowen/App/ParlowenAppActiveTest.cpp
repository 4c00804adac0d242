// Test label: app
// Whether the user looks at the app, as the notifications ask it: the
// selected session is viewed while any window of the app has the keyboard
// focus, a sheet or a dialog over the main window included, and stops being
// viewed once that window is closed and another program has the focus. For
// every sheet and dialog the app opens, opened and closed with real input,
// the selected session's change into finished posts nothing while it is
// open, and posts "Finished" on the real notification server once another
// program is in front.
// Runs under a window manager, which moves the keyboard focus between
// windows as a desktop does.

#include "AppFixture.h"
#include "DialogAnswers.h"
#include "NotificationServer.h"
#include "Spans.h"
#include "StoreProbe.h"
#include "X11Window.h"

#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/messagedialog.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr const char* shownId = "6d1f7c0e-3a52-4b1e-9c7d-2f0e8a4b5c61";
constexpr const char* otherId = "0b9e2d44-8f1c-4e6a-a3b5-7c2d1e0f9a82";
constexpr const char* root = "/work/shop";

SessionRecord record(const char* id, const char* name) {
  SessionRecord made(*Uuid::parse(id), root, root, "main", std::nullopt, "", false, SessionState::working, std::nullopt,
                     std::nullopt);
  made.customName = name;
  return made;
}

/// One window the app opens over the main window: how the user opens it and
/// which keys close it.
struct OpenedWindow {
  std::string name;
  std::function<void(ParlowenApp&)> open;
  /// Whether a window of the process is this one.
  std::function<bool(Gtk::Window&)> is;
  std::string closeKeys;
};

void PrintTo(const OpenedWindow& window, std::ostream* out) { *out << window.name; }

bool isSheet(Gtk::Window& window) { return dynamic_cast<InfoSheetView*>(&window) != nullptr; }

void clickCentre(Gtk::Widget& widget, int button = 1) {
  if (auto* root = dynamic_cast<Gtk::Widget*>(widget.get_root())) waitForFrames(*root, 1);
  Xdo::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, button);
}

/// Clicks `item` of the menu that opened under `anchor`'s window.
void chooseFromOpenMenu(Gtk::Widget& under, const std::string& item) {
  Gtk::Label* entry = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] { return (entry = findLabel(under, item)) != nullptr && entry->get_mapped(); }))
      << item;
  clickCentre(*entry);
}

}  // namespace

class ParlowenAppActiveTest : public AppFixture, public ::testing::WithParamInterface<OpenedWindow> {
 public:
  /// Clicks the menu bar's `menu`, then its `item`.
  static void chooseFromMenuBar(ParlowenApp& app, const std::string& menu, const std::string& item) {
    chooseMenuItem(*app.mainWindow(), menu, item);
  }

 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(server.waitUntilReady());
    StoreProbe::write(store->repos).set({Repo{root, "shop", 0}});
    StoreProbe::write(store->activeRepoRoot).set(std::string(root));
    StoreProbe::write(store->sessions).set({record(shownId, "Shown session"), record(otherId, "Other session")});
    store->select(*Uuid::parse(shownId));
    waitUntilIdle();
  }

  /// The session changes from working into finished, as the poll reports it.
  void finishes(const char* id) {
    store->transitioned.emit(*store->record(*Uuid::parse(id)), SessionState::working, SessionState::finished);
  }

  /// The "Finished" notifications posted for `name` so far.
  std::size_t finishedFor(const std::string& name) const {
    return std::count_if(server.received.begin(), server.received.end(), [&](const NotificationServer::Notice& n) {
      return n.summary.starts_with(name) && n.body == Notifier::finishedBody;
    });
  }

  /// Once the other session's notice has arrived, every notice posted
  /// before it has too.
  void waitForTheOthersNotice(std::size_t before) {
    finishes(otherId);
    EXPECT_TRUE(runMainLoopUntil([&] { return finishedFor("Other session") == before + 1; }, 10s));
  }

  NotificationServer server;
  OtherProgramWindow otherProgram;
};

TEST_P(ParlowenAppActiveTest, TheSelectedSessionIsViewedWhileTheWindowIsInFrontAndNotOnceItIsClosed) {
  const OpenedWindow& opened = GetParam();
  bool checked = false;
  bool closing = false;
  // A dialog answers inside the click that opened it, in a main loop of its
  // own: the checks run from that loop, once the window is in front.
  const auto inFront = [&]() -> Gtk::Window* {
    for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
      if (opened.is(*shown) && shown->get_mapped() && shown->is_active()) return shown;
    }
    return nullptr;
  };
  auto watch = DialogAnswers::whenShown(inFront, [&](Gtk::Window&) {
    EXPECT_TRUE(Notifier::appIsActive()) << opened.name << " has the keyboard";
    const std::size_t others = finishedFor("Other session");
    finishes(shownId);
    waitForTheOthersNotice(others);
    EXPECT_EQ(finishedFor("Shown session"), 0u) << "the session was looked at over " << opened.name;
    checked = true;
    closing = true;
    Glib::spawn_async(
        "", std::vector<std::string>{"xdotool", "key", "--delay", xdotoolDelay(betweenKeys), opened.closeKeys},
        Glib::SpawnFlags::SEARCH_PATH);
  });
  opened.open(*app);
  EXPECT_TRUE(runMainLoopUntil([&] { return closing; }, 30s)) << opened.name << " did not come to the front";
  watch.disconnect();
  EXPECT_TRUE(runMainLoopUntil(
      [&] {
        for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
          if (opened.is(*shown) && shown->get_mapped()) return false;
        }
        return app->mainWindow()->is_active();
      },
      30s))
      << opened.name << " closed and the main window came back";
  ASSERT_TRUE(checked);
  EXPECT_TRUE(Notifier::appIsActive());

  // Another program in front: the app is not looked at, whatever window it
  // had open before.
  Xdo::activate(otherProgram.id());
  ASSERT_TRUE(runMainLoopUntil([&] { return !app->mainWindow()->is_active(); }, 10s));
  EXPECT_FALSE(Notifier::appIsActive()) << "after " << opened.name;
  finishes(shownId);
  EXPECT_TRUE(runMainLoopUntil([&] { return finishedFor("Shown session") == 1; }, 10s))
      << "no \"Finished\" after " << opened.name;
  Xdo::activate(x11WindowOf(GTK_WIDGET(app->mainWindow()->gobj())));
}

INSTANTIATE_TEST_SUITE_P(
    ParlowenAppActiveTest, ParlowenAppActiveTest,
    ::testing::Values(
        OpenedWindow{"KeyboardShortcuts", [](ParlowenApp& app) { Xdo::key(*app.mainWindow(), "ctrl+shift+slash"); },
                     [](Gtk::Window& window) { return isSheet(window) && window.get_title() == "Keyboard Shortcuts"; },
                     "Return"},
        OpenedWindow{"WhatsNew",
                     [](ParlowenApp& app) { ParlowenAppActiveTest::chooseFromMenuBar(app, "Help", "What's New"); },
                     [](Gtk::Window& window) { return isSheet(window) && window.get_title() != "Keyboard Shortcuts"; },
                     "Escape"},
        OpenedWindow{
            "About",
            [](ParlowenApp& app) { ParlowenAppActiveTest::chooseFromMenuBar(app, "Parlowen", "About Parlowen"); },
            [](Gtk::Window& window) { return dynamic_cast<Gtk::AboutDialog*>(&window) != nullptr; }, "Escape"},
        OpenedWindow{"Settings", [](ParlowenApp& app) { Xdo::key(*app.mainWindow(), "ctrl+comma"); },
                     [](Gtk::Window& window) { return dynamic_cast<SettingsView*>(&window) != nullptr; },
                     "ctrl+shift+q"},
        OpenedWindow{"RenameQuestion",
                     [](ParlowenApp& app) {
                       SessionList& list = app.content()->sessionList();
                       clickCentre(*list.rowOf(*Uuid::parse(shownId)), 3);
                       ASSERT_TRUE(runMainLoopUntil([&] { return list.openMenu() != nullptr; }));
                       chooseFromOpenMenu(*list.openMenu(), "Rename\u2026");
                     },
                     [](Gtk::Window& window) { return dynamic_cast<Gtk::MessageDialog*>(&window) != nullptr; },
                     "Escape"},
        OpenedWindow{"RemoveProjectConfirmation",
                     [](ParlowenApp& app) {
                       RepoTabBar& tabs = app.content()->tabBar();
                       clickCentre(*tabs.tab(root)->button, 3);
                       ASSERT_TRUE(runMainLoopUntil([&] { return tabs.menu() != nullptr; }));
                       chooseFromOpenMenu(*tabs.menu(), std::string(RepoTabBar::removeTitle));
                     },
                     [](Gtk::Window& window) { return dynamic_cast<Gtk::MessageDialog*>(&window) != nullptr; },
                     "Escape"},
        OpenedWindow{
            "ChangesWindow", [](ParlowenApp& app) { app.content()->reviewWindows().open(*Uuid::parse(shownId)); },
            [](Gtk::Window& window) { return dynamic_cast<ReviewWindow*>(&window) != nullptr; }, "ctrl+shift+q"}),
    [](const ::testing::TestParamInfo<OpenedWindow>& info) { return info.param.name; });
