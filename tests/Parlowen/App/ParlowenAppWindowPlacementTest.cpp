// Test label: app
// Where the app's windows come up on a desktop: Settings, About and the
// sheets open over the main window (as windows that belong to it) wherever
// the user moved it, About with nothing of its text selected; and the main
// window's size and maximized state, as the user left them, come back with
// the next main window.
// Runs under a window manager, which places windows and maximizes them as a
// desktop does.

#include "AppFixture.h"
#include "MenuClicks.h"
#include "StoreProbe.h"
#include "X11Window.h"
#include "XdoTool.h"

#include <gtkmm/aboutdialog.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;

/// Where `window` is on the screen.
Geometry geometryOf(Gtk::Window& window) {
  return ::geometryOf(std::to_string(x11WindowOf(GTK_WIDGET(window.gobj()))));
}

/// Whether `window` comes to `width` by `height`, on the screen and in GTK,
/// within 10 s.
bool sizeIs(Gtk::Window& window, int width, int height) {
  return runMainLoopUntil(
      [&] {
        const Geometry at = geometryOf(window);
        return at.width == width && at.height == height && window.get_width() == width && window.get_height() == height;
      },
      10s);
}

bool centreWithin(const Geometry& inner, const Geometry& outer) {
  const int x = inner.x + inner.width / 2;
  const int y = inner.y + inner.height / 2;
  return x >= outer.x && x < outer.x + outer.width && y >= outer.y && y < outer.y + outer.height;
}

// The labels under `widget` with some of their text selected.
void selectedTexts(Gtk::Widget& widget, std::vector<std::string>& texts) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped()) {
    int start = 0;
    int end = 0;
    if (label->get_selection_bounds(start, end) && start != end) texts.push_back(label->get_text().raw());
  }
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    selectedTexts(*child, texts);
  }
}

/// One window the app opens from the main window, and how a user opens it.
struct Opened {
  std::string name;
  std::function<void(ParlowenApp&)> open;
  std::function<bool(Gtk::Window&)> is;
};

void PrintTo(const Opened& opened, std::ostream* out) { *out << opened.name; }

class ParlowenAppWindowPlacementTest : public AppFixture, public ::testing::WithParamInterface<Opened> {
 public:
  /// Clicks the menu bar's `menu` in `window`, then its `item`.
  static void choose(Gtk::Window& window, const std::string& menu, const std::string& item) {
    chooseMenuItem(window, menu, item);
  }

 protected:
  /// The main window, moved by the user away from the screen's corners.
  Gtk::Window& movedMainWindow() {
    Gtk::Window& main = *app->mainWindow();
    const std::string id = std::to_string(x11WindowOf(GTK_WIDGET(main.gobj())));
    xdotool({"windowmove", id, "300", "260"});
    EXPECT_TRUE(runMainLoopUntil([&] { return geometryOf(main).x >= 300 && geometryOf(main).y >= 260; }, 10s))
        << geometryOf(main);
    Xdo::activate(x11WindowOf(GTK_WIDGET(main.gobj())));
    return main;
  }

  static Gtk::Window* shown(const Opened& opened) {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (opened.is(*window) && window->get_mapped() && window->is_active()) return window;
    }
    return nullptr;
  }
};

TEST_P(ParlowenAppWindowPlacementTest, OpensOverTheMainWindowWithNothingSelected) {
  const Opened& opened = GetParam();
  Gtk::Window& main = movedMainWindow();
  const Geometry mainAt = geometryOf(main);
  opened.open(*app);
  Gtk::Window* window = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] { return (window = shown(opened)) != nullptr; }, 30s)) << opened.name;
  waitForFrames(*window);
  const Geometry at = geometryOf(*window);
  saveScreenScreenshot("app-opened-over-main-" + opened.name);
  EXPECT_EQ(window->get_transient_for(), &main) << "it belongs to the main window";
  EXPECT_TRUE(centreWithin(at, mainAt)) << opened.name << " at " << at << ", the main window at " << mainAt;
  std::vector<std::string> selected;
  selectedTexts(*window, selected);
  EXPECT_EQ(selected, std::vector<std::string>{}) << "selected as " << opened.name << " opens";
  window->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return shown(opened) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(
    ParlowenAppWindowPlacementTest, ParlowenAppWindowPlacementTest,
    ::testing::Values(Opened{"Settings", [](ParlowenApp& app) { Xdo::key(*app.mainWindow(), "ctrl+comma"); },
                             [](Gtk::Window& window) { return dynamic_cast<SettingsView*>(&window) != nullptr; }},
                      Opened{"SettingsFromTheMenu",
                             [](ParlowenApp& app) {
                               ParlowenAppWindowPlacementTest::choose(*app.mainWindow(), "Parlowen", "Settings…");
                             },
                             [](Gtk::Window& window) { return dynamic_cast<SettingsView*>(&window) != nullptr; }},
                      Opened{"About",
                             [](ParlowenApp& app) {
                               ParlowenAppWindowPlacementTest::choose(*app.mainWindow(), "Parlowen", "About Parlowen");
                             },
                             [](Gtk::Window& window) { return dynamic_cast<Gtk::AboutDialog*>(&window) != nullptr; }},
                      Opened{"WhatsNew",
                             [](ParlowenApp& app) {
                               ParlowenAppWindowPlacementTest::choose(*app.mainWindow(), "Help", "What's New");
                             },
                             [](Gtk::Window& window) { return dynamic_cast<InfoSheetView*>(&window) != nullptr; }}),
    [](const ::testing::TestParamInfo<Opened>& info) { return info.param.name; });

// The user resizes the main window, closes it and opens it again; then
// maximizes it, and so on.
TEST_F(ParlowenAppWindowPlacementTest, TheMainWindowComesBackInTheSizeAndStateItWasLeftIn) {
  auto reopened = [&]() -> Gtk::Window& {
    app->mainWindow()->close();
    EXPECT_TRUE(runMainLoopUntil([&] { return app->mainWindow() == nullptr; }));
    app->activate();

    EXPECT_NE(app->mainWindow(), nullptr);
    showAndWait(*app->mainWindow());
    return *app->mainWindow();
  };
  // As the title bar's button does: the window manager maximizes the
  // window and tells it so.
  auto toggleMaximized = [](Gtk::Window& window) {
    if (window.is_maximized()) {
      window.unmaximize();
    } else {
      window.maximize();
    }
  };

  Gtk::Window& main = movedMainWindow();
  xdotool({"windowsize", std::to_string(x11WindowOf(GTK_WIDGET(main.gobj()))), "1390", "860"});
  ASSERT_TRUE(sizeIs(main, 1390, 860)) << geometryOf(main);
  Gtk::Window& second = reopened();
  EXPECT_TRUE(sizeIs(second, 1390, 860)) << "opened again at " << geometryOf(second);
  MenuClicks::Saved saved = MenuClicks::saved(dir->path(), *app->defaults());
  EXPECT_EQ(saved.defaults.value("mainWindowWidth", 0), 1390);
  EXPECT_EQ(saved.defaults.value("mainWindowHeight", 0), 860);

  toggleMaximized(second);
  ASSERT_TRUE(runMainLoopUntil([&] { return second.is_maximized(); }, 10s));
  Gtk::Window& third = reopened();
  EXPECT_TRUE(runMainLoopUntil([&] { return third.is_maximized(); }, 10s)) << "opened again maximized";
  saveScreenScreenshot("app-main-window-maximized-again");
  saved = MenuClicks::saved(dir->path(), *app->defaults());
  EXPECT_EQ(saved.defaults.value("mainWindowMaximized", false), true);
  EXPECT_EQ(saved.defaults.value("mainWindowWidth", 0), 1390) << "the size to come back to";

  toggleMaximized(third);
  ASSERT_TRUE(runMainLoopUntil([&] { return !third.is_maximized(); }, 10s));
  EXPECT_TRUE(sizeIs(third, 1390, 860)) << "back from maximized at " << geometryOf(third);
  Gtk::Window& fourth = reopened();
  EXPECT_FALSE(fourth.is_maximized());
  EXPECT_TRUE(sizeIs(fourth, 1390, 860)) << geometryOf(fourth);
}

TEST_F(ParlowenAppWindowPlacementTest, AChangesWindowComesBackInTheSizeTheLastOneWasLeftIn) {
  SessionRecord session(Uuid::random(), dir->path().string(), dir->path().string(), "main", std::string("review me"),
                        "", false, SessionState::idle, std::nullopt, std::nullopt);
  session.terminal = true;
  StoreProbe::write(store->sessions).set({session});
  ReviewWindow* changes = &app->content()->reviewWindows().open(session.id);
  showAndWait(*changes);
  xdotool({"windowsize", std::to_string(x11WindowOf(GTK_WIDGET(changes->gobj()))), "1010", "640"});
  ASSERT_TRUE(sizeIs(*changes, 1010, 640)) << geometryOf(*changes);
  changes->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return app->content()->reviewWindows().find(session.id) == nullptr; }));
  changes = &app->content()->reviewWindows().open(session.id);
  showAndWait(*changes);
  EXPECT_TRUE(sizeIs(*changes, 1010, 640)) << "opened again at " << geometryOf(*changes);
}

}  // namespace
