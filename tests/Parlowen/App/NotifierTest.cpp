// Test label: window
// The notifier against a recording notification server and a launcher
// listener on the test's private session bus, with the real store.
#include "../Views/WindowFixture.h"
#include "App/Notifier.h"
#include "NotificationServer.h"
#include "StoreProbe.h"

#include <gtkmm/application.h>

namespace {

// How long a test watches for something that must not happen. A click on a
// notice reaches the app as a D-Bus signal, which it handles within a few
// turns of its main loop.
constexpr std::chrono::milliseconds signalWindow{300};
// Longer than the launcher count's one-second tick: a count sent again on
// every tick would be seen.
constexpr std::chrono::milliseconds badgeTickWindow{1200};

// One registered application per program: GApplication ids are unique per bus.
Glib::RefPtr<Gtk::Application> application() {
  static Glib::RefPtr<Gtk::Application> app = [] {
    auto made = Gtk::Application::create("com.parlowen.NotifierTest", Gio::Application::Flags::NON_UNIQUE);
    made->register_application();
    return made;
  }();
  return app;
}

}  // namespace

class NotifierTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(server.waitUntilReady());
    root = repo("app");
    StoreProbe::write(store->repos).update([](std::vector<Repo>& repos) { repos.back().name = "Shop <b>"; });
  }

  void makeNotifier() {
    app = application();
    notifier = std::make_unique<Notifier>(store, *app, [this]() -> Gtk::Window* { return window.get(); });
  }

  void TearDown() override {
    notifier.reset();
    WindowTest::TearDown();
  }

  /// Waits for the test server to have `count` notifications: they pass
  /// through the D-Bus daemon, which a busy machine may keep for seconds.
  bool waitForNotices(std::size_t count) {
    return runMainLoopUntil([&] { return server.received.size() >= count; }, std::chrono::seconds(30));
  }

  NotificationServer server;
  LauncherListener launcher;
  std::filesystem::path root;
  Glib::RefPtr<Gtk::Application> app;
  std::unique_ptr<Notifier> notifier;
};

TEST_F(NotifierTest, TransitionsBecomeNotificationsOnlyWhenTheyMatter) {
  const Uuid shown = addSession(root, root);
  const Uuid other = addSession(root, root);
  change(other, [](SessionRecord& record) { record.customName = "<i>x</i>"; });
  const Uuid muted = addSession(root, root);
  change(muted, [](SessionRecord& record) { record.muted = true; });
  open();
  select(shown);
  makeNotifier();
  using S = SessionState;
  struct Case {
    std::string name;
    Uuid id;
    S from;
    S to;
    bool active;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"needs input elsewhere", other, S::working, S::needsYou, true, "Needs your input"},
      {"finished elsewhere", other, S::working, S::finished, true, "Finished"},
      {"shown while active", shown, S::working, S::needsYou, true, std::nullopt},
      {"shown while inactive", shown, S::working, S::finished, false, "Finished"},
      {"muted", muted, S::working, S::needsYou, true, std::nullopt},
      {"working is silent", other, S::idle, S::working, true, std::nullopt},
      {"exited to needs input after a resume", other, S::exited, S::needsYou, true, "Needs your input"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    questions->active = row.active;
    const std::size_t before = server.received.size();
    store->transitioned.emit(*store->record(row.id), row.from, row.to);
    if (!row.body) {
      // A change that is told, sent after this one, arrives after any notice
      // this one sent.
      questions->active = true;
      store->transitioned.emit(*store->record(other), S::working, S::finished);
      ASSERT_TRUE(waitForNotices(before + 1));
      EXPECT_EQ(server.received.size(), before + 1) << "a notice for " << row.name;
      EXPECT_EQ(server.received[before].summary, store->record(other)->title() + " \u2014 \u200EShop <b>\u200E");
      EXPECT_EQ(server.received[before].body, "Finished");
      continue;
    }
    ASSERT_TRUE(waitForNotices(before + 1));
    const auto& notice = server.received.back();
    EXPECT_EQ(notice.body, *row.body);
    EXPECT_EQ(notice.summary, store->record(row.id)->title() + " \u2014 \u200EShop <b>\u200E");
  }
  // Each notification is its own: the same change again posts again.
  const std::size_t before = server.received.size();
  store->transitioned.emit(*store->record(other), S::working, S::needsYou);
  store->transitioned.emit(*store->record(other), S::working, S::needsYou);
  ASSERT_TRUE(waitForNotices(before + 2));
  EXPECT_EQ(server.received[before].summary, "<i>x</i> \u2014 \u200EShop <b>\u200E");
  EXPECT_EQ(server.received[before].hints.count("sound-name"), 0u);
}

// A session's title and its project's name come from outside: a bidi
// control or an invisible character in them shows as a mark, never reorders
// or hides the rest. The project's name is its folder's name: the notifier
// gets it between left-to-right marks, so a right-to-left name keeps to its
// place after the title, whatever the title's direction; the same words in
// the title are the title's and get none.
TEST_F(NotifierTest, ANoticeShowsOutsideNamesMarkedAndTheProjectsFolderNameApart) {
  struct Row {
    const char* name;
    std::string project;
    std::string title;
    std::string summary;
  };
  const Row rows[] = {
      {"controls", "shop\u2066\u200B", "fix-\u202Eexe.txt\nnext",
       "fix-\uFFFDexe.txt\u240Anext \u2014 \u200Eshop\uFFFD\uFFFD\u200E"},
      {"a right-to-left folder, named in the title too", "\u05D0\u05D1", "\u05D0\u05D1 1",
       "\u05D0\u05D1 1 \u2014 \u200E\u05D0\u05D1\u200E"},
  };
  open();
  makeNotifier();
  questions->active = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoreProbe::write(store->repos).update([&](std::vector<Repo>& repos) { repos.back().name = row.project; });
    const Uuid id = addSession(root, root);
    change(id, [&](SessionRecord& record) { record.customName = row.title; });
    const std::size_t before = server.received.size();
    store->transitioned.emit(*store->record(id), SessionState::working, SessionState::needsYou);
    ASSERT_TRUE(waitForNotices(before + 1));
    EXPECT_EQ(server.received[before].summary, row.summary);
  }
}

TEST_F(NotifierTest, ClickingANotificationSelectsItsSession) {
  const Uuid first = addSession(root, root);
  const Uuid second = addSession(root, root);
  open();
  select(first);
  makeNotifier();
  questions->active = false;
  store->transitioned.emit(*store->record(second), SessionState::working, SessionState::needsYou);
  ASSERT_TRUE(waitForNotices(1));
  ASSERT_FALSE(server.received[0].actions.empty());
  EXPECT_EQ(server.received[0].actions[0], "default");
  server.invoke(server.received[0].id, "default");
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->selectedId == second; }));

  // A session removed meanwhile, or no id at all: the window comes forward,
  // the selection stays.
  store->transitioned.emit(*store->record(first), SessionState::working, SessionState::finished);
  ASSERT_TRUE(waitForNotices(2));
  StoreProbe::write(store->sessions).update([&](auto& records) {
    std::erase_if(records, [&](auto& r) { return r.id == first; });
  });
  server.invoke(server.received[1].id, "default");
  runMainLoopFor(signalWindow);
  EXPECT_EQ(*store->selectedId, second);
  app->activate_action(std::string(Notifier::showSessionAction), Glib::Variant<Glib::ustring>::create("not an id"));
  waitUntilIdle();
  EXPECT_EQ(*store->selectedId, second);
}

TEST_F(NotifierTest, TheCountReachesTheLauncherAndTheTitle) {
  const Uuid a = addSession(root, root);
  const Uuid b = addSession(root, root);
  open();
  makeNotifier();
  ASSERT_TRUE(runMainLoopUntil([&] { return !launcher.updates.empty(); }));
  EXPECT_EQ(launcher.updates.back().count, 0);
  EXPECT_EQ(launcher.updates.back().uri, "application://com.parlowen.NotifierTest.desktop");
  EXPECT_EQ(window->get_title(), "Parlowen");

  change(a, [](SessionRecord& record) { record.state = SessionState::needsYou; });
  change(b, [](SessionRecord& record) { record.state = SessionState::needsYou; });
  ASSERT_TRUE(runMainLoopUntil([&] { return !launcher.updates.empty() && launcher.updates.back().count == 2; },
                               std::chrono::seconds(3)));
  EXPECT_TRUE(launcher.updates.back().visible);
  EXPECT_EQ(window->get_title(), "Parlowen (2)");
  const std::size_t sent = launcher.updates.size();
  runMainLoopFor(badgeTickWindow);
  EXPECT_EQ(launcher.updates.size(), sent) << "an unchanged count is not sent again";

  change(a, [](SessionRecord& record) { record.state = SessionState::idle; });
  change(b, [](SessionRecord& record) { record.state = SessionState::idle; });
  ASSERT_TRUE(runMainLoopUntil([&] { return !launcher.updates.empty() && launcher.updates.back().count == 0; },
                               std::chrono::seconds(3)));
  EXPECT_FALSE(launcher.updates.back().visible);
  EXPECT_EQ(window->get_title(), "Parlowen");

  // Asked, it answers with the count; going, it sends 0.
  change(a, [](SessionRecord& record) { record.state = SessionState::needsYou; });
  ASSERT_TRUE(runMainLoopUntil([&] { return !launcher.updates.empty() && launcher.updates.back().count == 1; },
                               std::chrono::seconds(3)));
  // Asked over the bus (a call the main loop answers while it waits).
  auto bus = app->get_dbus_connection();
  std::optional<std::string> answered;
  bus->call(
      std::string(Notifier::launcherPath), std::string(Notifier::launcherInterface), "Query",
      Glib::VariantContainerBase(),
      [&](const Glib::RefPtr<Gio::AsyncResult>& result) {
        auto reply = bus->call_finish(result);
        Glib::VariantBase uri;
        reply.get_child(uri, 0);
        answered = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(uri).get().raw();
      },
      bus->get_unique_name());
  ASSERT_TRUE(runMainLoopUntil([&] { return answered.has_value(); }));
  EXPECT_EQ(*answered, "application://com.parlowen.NotifierTest.desktop");
  notifier.reset();
  ASSERT_TRUE(runMainLoopUntil([&] { return !launcher.updates.empty() && launcher.updates.back().count == 0; }));
}
