// Test label: ui
// The stall detector in the widget tests: a handler that holds the main loop
// up fails the test that is running, as a critical does, and the failure
// names the input event or the action that ran it.
#include "Views/kit/GtkStallNotes.h"
#include "base/StallDetector.h"

#include "GuiHarness.h"
#include "MainLoop.h"

#include <giomm/simpleaction.h>
#include <glibmm/main.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <thread>

using namespace std::chrono_literals;

TEST(GtkStallNotes, AClickThatHoldsTheLoopUpFailsTheTestNamingItsEvent) {
  // Every turn over the detector's limit warns here, so a 400 ms handler shows.
  StallDetector::install();
  Gtk::Window window;
  Gtk::Button button("Slow");
  bool clicked = false;
  button.signal_clicked().connect([&] {
    std::this_thread::sleep_for(400ms);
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
  action->signal_activate().connect([](const Glib::VariantBase&) { std::this_thread::sleep_for(400ms); });
  bool done = false;
  const auto activateOnTheLoop = [&] {
    Glib::signal_idle().connect_once([&] {
      action->activate();
      done = true;
    });
    runMainLoopUntil([&] { return done; });
    runMainLoopFor(20ms);
  };
  EXPECT_NONFATAL_FAILURE(activateOnTheLoop(), "action slow-action");
  EXPECT_TRUE(done);
}
