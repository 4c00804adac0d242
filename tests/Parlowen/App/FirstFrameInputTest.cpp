// Test label: app
// The Parlowen program answering a user from its first frame on: a menu
// opened the moment the window shows (F10, a click on its title) opens
// whole, as the same menu does once the app has settled, and a shortcut
// does its command. The app builds part of its window after that frame;
// none of it may be missing for input that comes first.

#include "AppProcessTest.h"
#include "GuiHarness.h"
#include "X11Window.h"

#include "Model/ReleaseNotes.h"
#include "base/Json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

/// A way into the first menu as a user takes it, and out again the same
/// way (a key shows where the keys are from then on, which a click does
/// not), given the main window.
struct MenuRoad {
  std::string name;
  std::function<void(const std::string& window)> open;
  std::function<void(const std::string& window)> close;
};

std::ostream& operator<<(std::ostream& out, const MenuRoad& road) { return out << road.name; }

/// Where the menu bar's first title, "Parlowen", lies in the main window.
constexpr int firstTitleX = 30, firstTitleY = 12;

void keys(const std::string& window, const std::string& pressed) {
  xdotool({"windowfocus", "--sync", window, "key", pressed});
}

void clickAt(const std::string& window, int x, int y) {
  xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

class FirstFrameInputTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    // No saved state and What's New seen: nothing changes the screen once
    // the window has drawn but what the test does.
    Json::Value defaults = Json::Value::object();
    defaults["seenVersion"] = ReleaseNotes::current();
    std::ofstream(folders.config / "Parlowen" / "defaults.json") << defaults.dump();
  }

  /// The app's main window, the moment xdotool finds it shown.
  std::string startAndFindWindow() {
    const AppRun::Process& app = startApp();
    std::vector<std::string> found;
    waitUntil([&] { return !(found = windowsOf(app.pid(), "^Parlowen$")).empty(); }, 60s);
    return found.empty() ? std::string() : found.front();
  }

  /// The screen once it has stopped changing for a while.
  static std::vector<unsigned char> settledScreen() {
    int width = 0, height = 0;
    std::vector<unsigned char> last = screenPixels(width, height);
    waitUntil(
        [&] {
          std::this_thread::sleep_for(300ms);
          std::vector<unsigned char> now = screenPixels(width, height);
          const bool still = now == last;
          last = std::move(now);
          return still;
        },
        10s);
    return last;
  }
};

class FirstFrameMenuRoads : public FirstFrameInputTest, public ::testing::WithParamInterface<MenuRoad> {};

TEST_P(FirstFrameMenuRoads, AMenuOpenedTheMomentTheWindowShowsIsWhole) {
  const std::string window = startAndFindWindow();
  ASSERT_FALSE(window.empty()) << "no window";
  GetParam().open(window);
  ASSERT_TRUE(waitUntil([] { return !shownPopupWindows().empty(); }, 60s)) << "no menu opened";
  const std::vector<unsigned char> early = settledScreen();
  saveScreenScreenshot("first-frame-menu-" + GetParam().name + "-early");

  GetParam().close(window);
  ASSERT_TRUE(waitUntil([] { return shownPopupWindows().empty(); }, 60s)) << "the menu stayed open";
  const std::vector<unsigned char> closed = settledScreen();
  ASSERT_NE(closed, early) << "the menu drew nothing";

  GetParam().open(window);
  ASSERT_TRUE(waitUntil([] { return !shownPopupWindows().empty(); }, 60s)) << "no menu opened";
  const std::vector<unsigned char> settled = settledScreen();
  saveScreenScreenshot("first-frame-menu-" + GetParam().name + "-settled");
  EXPECT_TRUE(early == settled) << "the menu opened first differs from the one opened once the app had settled";
}

INSTANTIATE_TEST_SUITE_P(FirstFrameInputTest, FirstFrameMenuRoads,
                         ::testing::Values(MenuRoad{"F10", [](const std::string& window) { keys(window, "F10"); },
                                                    [](const std::string& window) { keys(window, "Escape"); }},
                                           MenuRoad{"AClickOnItsTitle",
                                                    [](const std::string& window) {
                                                      clickAt(window, firstTitleX, firstTitleY);
                                                    },
                                                    // The blank middle of the window's content.
                                                    [](const std::string& window) { clickAt(window, 700, 600); }}),
                         [](const ::testing::TestParamInfo<MenuRoad>& info) { return info.param.name; });

TEST_F(FirstFrameInputTest, AShortcutPressedTheMomentTheWindowShowsDoesItsCommand) {
  const std::string window = startAndFindWindow();
  ASSERT_FALSE(window.empty()) << "no window";
  keys(window, "ctrl+comma");
  EXPECT_TRUE(waitUntil([&] { return !windowsOf(apps.front()->pid(), "^Settings$").empty(); }, 60s))
      << "Settings did not open";
}

}  // namespace
