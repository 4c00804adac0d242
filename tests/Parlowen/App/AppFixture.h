#pragma once
// The app made in the test program: its files in a temporary folder, no
// session host (connecting fails at once), registered and activated so its
// main window is open and the store started. An application registers once
// per process, so the tests of a program share one app, whatever suite
// they are in (it is made for the first and taken down as the program
// ends); each test begins with the main window open, Settings closed and
// the store's view state back at its first values.

#include "App/ParlowenApp.h"
#include "GuiHarness.h"
#include "MainLoop.h"
#include "StoreProbe.h"
#include "TempDir.h"
#include "WidgetSearch.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class AppFixture : public ::testing::Test {
 public:
  /// Takes the app down; the program's end calls it (AppFixtureEnd below).
  static void finish() {
    if (!app) return;
    for (Gtk::Window* window : app->get_windows()) window->hide();
    waitUntilIdle();
    // The writes still under way would make the removed folder again.
    app->store()->finishSaving();
    app.reset();
    dir.reset();
  }

 protected:
  static void SetUpTestSuite() {
    if (app) return;
    dir = std::make_unique<TempDir>();
    std::filesystem::create_directories(dir->path() / "support");
    AppPlaces places;
    places.defaultsFile = dir->path() / "config" / "defaults.json";
    places.stateFile = dir->path() / "support" / "state.json";
    places.socketPath = (dir->path() / "support" / "host.sock").string();
    places.appLock = dir->path() / "support" / "app.lock";
    places.hostExecutable = std::nullopt;
    // The program's name, as Parlowen's own run(argc, argv) sets it: GTK's
    // recent files (a folder chosen in the file chooser) record the program
    // that added them, and without a name GLib wrote a broken record.
    if (g_get_prgname() == nullptr) g_set_prgname("Parlowen");
    app = ParlowenApp::create(places, Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
  }

  void SetUp() override {
    if (SettingsView* settings = app->settingsWindow()) settings->hide();
    runMainLoopUntil([] { return app->settingsWindow() == nullptr; });
    app->activate();
    ASSERT_NE(app->mainWindow(), nullptr);
    showAndWait(*app->mainWindow());
    store = app->store();
    // The app links the host once the main window has drawn, and the link to
    // none ends every session there is: a test begins after that.
    ASSERT_TRUE(runMainLoopUntil([&] { return store->hostLink().heardFromHost(); }));
    StoreProbe::write(store->infoSheet).set(std::nullopt);
    // The tab first: a tab switched to brings back what it showed last.
    StoreProbe::write(store->activeRepoRoot).set(std::nullopt);
    StoreProbe::write(store->selectedId).set(std::nullopt);
    StoreProbe::write(store->sessions).set({});
    StoreProbe::write(store->repos).set({});
    StoreProbe::write(store->fontSize).set(13);
    StoreProbe::write(store->scrollSpeed).set(1);
    waitUntilIdle();
  }

  /// Waits until the status poll has passed over the sessions as they are
  /// now and the main window shows what it changed. This app has no host, so
  /// the poll ends a session a test put in at its next tick, which on a busy
  /// machine may otherwise fall in the middle of what the test reads.
  void waitForPoll() {
    // A read under way was asked before the change; the pass after it reads
    // the sessions as they are.
    ASSERT_TRUE(runMainLoopUntil([&] { return !StoreProbe::pollReading(*store); }));
    StoreProbe::poll(*store);
    auto applied = std::make_shared<bool>(false);
    StoreProbe::afterReads(*store, [applied] { *applied = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return *applied; }));
    waitUntilIdle();
    waitForFrames(*app->mainWindow());
  }

  /// Presses `keys` in `window` and lets the app act on them.
  void press(Gtk::Window& window, const std::string& keys) { Xdo::key(window, keys); }

  /// Clicks the menu bar's `menu` in `window`, then its item `item`, as a
  /// user would.
  static void chooseMenuItem(Gtk::Window& window, const std::string& menu, const std::string& item) {
    Gtk::Label* title = findLabel(window, menu);
    ASSERT_NE(title, nullptr) << menu;
    Xdo::click(*title, title->get_width() / 2.0, title->get_height() / 2.0, 1);
    Gtk::Label* entry = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (entry = findLabel(*title->get_parent(), item)) != nullptr; }))
        << item << " in " << menu;
    Xdo::click(*entry, entry->get_width() / 2.0, entry->get_height() / 2.0, 1);
  }

  /// The items of the menu bar's `menu` as the open menu shows them in
  /// `window`; the menu is closed again after.
  static std::vector<std::string> shownMenuItems(Gtk::Window& window, const std::string& menu) {
    std::vector<std::string> texts;
    Gtk::Label* title = findLabel(window, menu);
    EXPECT_NE(title, nullptr) << menu;
    if (title == nullptr) return texts;
    Xdo::click(*title, title->get_width() / 2.0, title->get_height() / 2.0, 1);
    Gtk::Widget* popover = nullptr;
    runMainLoopUntil([&] { return (popover = openPopover(*title->get_parent())) != nullptr; });
    EXPECT_NE(popover, nullptr) << "the " << menu << " menu did not open";
    if (popover == nullptr) return texts;
    waitForFrames(*popover);
    collectTexts(*popover, texts);
    Xdo::key(window, "Escape");
    runMainLoopUntil([&] { return !popover->get_mapped(); });
    return texts;
  }

  /// The first popover under `root` that is on screen.
  static Gtk::Widget* openPopover(Gtk::Widget& root) {
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
      if (GTK_IS_POPOVER(child->gobj()) && child->get_mapped()) return child;
      if (Gtk::Widget* found = openPopover(*child)) return found;
    }
    return nullptr;
  }

  /// The texts of the visible labels under `root`, in order.
  static void collectTexts(Gtk::Widget& root, std::vector<std::string>& texts) {
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
      if (!child->get_visible()) continue;
      if (auto* label = dynamic_cast<Gtk::Label*>(child); label && !label->get_text().empty()) {
        texts.push_back(label->get_text().raw());
      }
      collectTexts(*child, texts);
    }
  }

  /// An accelerator as GTK writes it back ("<Shift><Control>n").
  static std::string canonical(const std::string& accelerator) {
    guint key = 0;
    GdkModifierType modifiers{};
    if (!gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers)) return accelerator;
    gchar* name = gtk_accelerator_name(key, modifiers);
    std::string text = name;
    g_free(name);
    return text;
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline Glib::RefPtr<ParlowenApp> app;
  std::shared_ptr<SessionStore> store;
};

/// Takes the program's app down once every suite has run.
class AppFixtureEnd : public ::testing::Environment {
 public:
  void TearDown() override { AppFixture::finish(); }
};
// GoogleTest owns the environment from here on; one per program.
inline const ::testing::Environment* const appEnd = ::testing::AddGlobalTestEnvironment(new AppFixtureEnd);
