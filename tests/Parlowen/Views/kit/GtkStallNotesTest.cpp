// Test label: ui
// The stall detector in the widget tests: a handler that holds the main loop
// up fails the test that is running, as a critical does, and the failure
// names the input event or the action that ran it.
#include "Views/kit/GtkStallNotes.h"
#include "base/MainLoopSources.h"
#include "base/StallDetector.h"

#include "GuiHarness.h"
#include "MainLoop.h"
#include "ProcessorWork.h"
#include "Spans.h"

#include <giomm/simpleaction.h>
#include <glibmm/main.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

using ProcessorWork::compute;

// A window whose first frames are slow to draw, as GTK's own first frames
// of a window are on a loaded machine.
class SlowFirstFrames : public Gtk::Window {
 public:
  SlowFirstFrames() {
    area_.set_content_width(200);
    area_.set_content_height(100);
    area_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>&, int, int) {
      if (draws_++ == 0) compute(400ms);
    });
    set_child(area_);
  }
  int draws() const { return draws_; }

 private:
  Gtk::DrawingArea area_;
  int draws_ = 0;
};

bool toldOfFirstFrames() {
  return std::ranges::any_of(loggedMessages(), [](const std::string& message) {
    return message.find("a new window's first frame (") != std::string::npos;
  });
}

}  // namespace

TEST(GtkStallNotes, AClickThatHoldsTheLoopUpFailsTheTestNamingItsEvent) {
  // At the limits the app and the tests run with.
  StallDetector::install(StallDetector::limitsFromEnvironment());
  Gtk::Window window;
  Gtk::Button button("Slow");
  bool clicked = false;
  button.signal_clicked().connect([&] {
    std::this_thread::sleep_for(StallDetector::failingLimit + 200ms);
    clicked = true;
  });
  window.set_child(button);
  window.set_default_size(200, 100);
  showAndWait(window);

  EXPECT_NONFATAL_FAILURE(Xdo::click(button, 40, 20, 1), "input event button-release");
  EXPECT_TRUE(clicked);
}

TEST(GtkStallNotes, AnActionThatHoldsTheLoopUpIsNamed) {
  StallDetector::install();
  auto action = Gio::SimpleAction::create("slow-action");
  // Past the limit of a turn told, by a margin no timer's slack closes.
  constexpr auto pastTheLimit = StallDetector::defaultLimit + 150ms;
  action->signal_activate().connect([=](const Glib::VariantBase&) { std::this_thread::sleep_for(pastTheLimit); });
  bool done = false;
  const auto activateOnTheLoop = [&] {
    Glib::signal_idle().connect_once([&] {
      action->activate();
      done = true;
    });
    runMainLoopUntil([&] { return done; });
    runMainLoopFor(nothingMoreHappensSpan);
  };
  EXPECT_NONFATAL_FAILURE(activateOnTheLoop(), "action slow-action");
  EXPECT_TRUE(done);
}

// A new window's first frames are GTK's one-off work for it: told, but no
// failure. A handler of ours that runs while they are drawn still fails.
TEST(GtkStallNotes, ANewWindowsSlowFirstFramesAreToldButAHandlerBesideThemFails) {
  StallDetector::install();
  {
    SlowFirstFrames window;
    showAndWait(window);
    ASSERT_GE(window.draws(), 1);
    EXPECT_TRUE(toldOfFirstFrames());
  }
  const auto showBesideASlowHandler = [] {
    SlowFirstFrames window;
    MainLoopSources::idleOnce(
        "a slow handler of ours", [] { compute(400ms); }, Glib::PRIORITY_HIGH_IDLE);
    showAndWait(window);
    waitUntilIdle();
  };
  EXPECT_NONFATAL_FAILURE(showBesideASlowHandler(), "a slow handler of ours (4");
}
