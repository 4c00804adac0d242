#pragma once
// The app made in the test program: its files in a temporary folder, no
// session host (connecting fails at once), registered and activated so its
// main window is open and the store started. An application registers once
// per process, so the tests of a program share one app; each test begins
// with the main window open, Settings closed and the store's view state
// back at its first values.

#include "App/ParlowenApp.h"
#include "GuiHarness.h"
#include "MainLoop.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

class AppFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    std::filesystem::create_directories(dir->path() / "support");
    AppPlaces places;
    places.defaultsFile = dir->path() / "config" / "defaults.json";
    places.stateFile = dir->path() / "support" / "state.json";
    places.socketPath = (dir->path() / "support" / "host.sock").string();
    places.hostExecutable = std::nullopt;
    app = ParlowenApp::create(places, Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
  }

  static void TearDownTestSuite() {
    for (Gtk::Window* window : app->get_windows()) window->hide();
    settle(50);
    app.reset();
    dir.reset();
  }

  void SetUp() override {
    if (SettingsView* settings = app->settingsWindow()) settings->hide();
    runMainLoopUntil([] { return app->settingsWindow() == nullptr; });
    app->activate();
    ASSERT_NE(app->mainWindow(), nullptr);
    showAndWait(*app->mainWindow());
    store = app->store();
    store->infoSheet.set(std::nullopt);
    store->selectedId.set(std::nullopt);
    store->activeRepoRoot.set(std::nullopt);
    store->sessions.set({});
    store->repos.set({});
    store->fontSize.set(13);
    store->scrollSpeed.set(1);
    settle(50);
  }

  /// Presses `keys` in `window` and lets the app act on them.
  void press(Gtk::Window& window, const std::string& keys) {
    Xdo::key(window, keys);
    settle(50);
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
