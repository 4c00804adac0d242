// Test label: ui
// The GUI harness fails the running test on a GLib or GTK warning or
// critical, except on the known noise of the test display; the same list
// reads a program's standard error.
#include "GuiHarness.h"
#include "KnownNoise.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <cstdlib>
#include <optional>

TEST(KnownNoise, AGtkCriticalFailsTheRunningTest) {
  Gtk::Label label("x");
  // A check inside GTK that our code trips, as a wrong ancestor does.
  EXPECT_NONFATAL_FAILURE(gtk_widget_is_ancestor(GTK_WIDGET(label.gobj()), nullptr),
                          "Gtk critical: gtk_widget_is_ancestor: assertion");
}

TEST(KnownNoise, AWarningFailsTheRunningTestAndKnownNoiseDoesNot) {
  EXPECT_NONFATAL_FAILURE(g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "Theme parser error: x"),
                          "Gtk warning: Theme parser error: x");
  EXPECT_NONFATAL_FAILURE(g_warning("%s", "plain"), "GLib warning: plain");
  // No notification server on the test's own bus.
  g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "%s",
        "unable to send notifications through org.freedesktop.Notifications: GDBus.Error:x");
  EXPECT_TRUE(KnownNoise::matches("GLib-GIO", "unable to send notifications through org.freedesktop.Notifications"));
  EXPECT_FALSE(KnownNoise::matches("Gtk", "unable to send notifications through org.freedesktop.Notifications"));
}

TEST(KnownNoise, StandardErrorIsReadLineByLine) {
  const std::string text =
      "some output\n"
      "(Parlowen:4242): Gtk-CRITICAL **: 10:01:02.003: gtk_widget_is_ancestor: assertion 'x' failed\n"
      "(Parlowen:4242): Gtk-WARNING **: 10:01:02.004: Theme parser error: gtk.css:1:2: bad\n"
      "** (Parlowen:4242): WARNING **: 10:01:02.005: without a domain\n"
      "(Parlowen:4242): Gtk-DEBUG: 10:01:02.006: not a fault\n"
      "(Parlowen:4242): GLib-GIO-WARNING **: 10:01:02.007: a warning of gio\n"
      "(Parlowen:4242): GLib-GIO-WARNING **: 10:01:02.008: unable to send notifications through "
      "org.freedesktop.Notifications: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown\n";
  EXPECT_EQ(KnownNoise::faultsIn(text),
            (std::vector<std::string>{
                "(Parlowen:4242): Gtk-CRITICAL **: 10:01:02.003: gtk_widget_is_ancestor: assertion 'x' failed",
                "(Parlowen:4242): Gtk-WARNING **: 10:01:02.004: Theme parser error: gtk.css:1:2: bad",
                "** (Parlowen:4242): WARNING **: 10:01:02.005: without a domain",
                "(Parlowen:4242): GLib-GIO-WARNING **: 10:01:02.007: a warning of gio"}));
}

// Debug and info lines are written as GLib's own writer writes them: only for
// the domains G_MESSAGES_DEBUG names, or "all".
TEST(KnownNoise, DebugLinesAreWrittenOnlyWhenGMessagesDebugAsksForThem) {
  const char* before = std::getenv("G_MESSAGES_DEBUG");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* asked;  // nullptr: unset
    GLogLevelFlags level;
    bool written;
  };
  const Case cases[] = {
      {nullptr, G_LOG_LEVEL_DEBUG, false},           {"", G_LOG_LEVEL_INFO, false},
      {"Other", G_LOG_LEVEL_DEBUG, false},           {"HarnessTest", G_LOG_LEVEL_DEBUG, true},
      {"Other HarnessTest", G_LOG_LEVEL_INFO, true}, {"all", G_LOG_LEVEL_DEBUG, true},
      {nullptr, G_LOG_LEVEL_MESSAGE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked ? c.asked : "(unset)") + " level " + std::to_string(c.level));
    if (c.asked) {
      setenv("G_MESSAGES_DEBUG", c.asked, 1);
    } else {
      unsetenv("G_MESSAGES_DEBUG");
    }
    // GLib writes debug and info lines to standard output, the rest to
    // standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    g_log("HarnessTest", c.level, "%s", "a line of the harness test");
    const std::string written = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_EQ(written.find("a line of the harness test") != std::string::npos, c.written) << written;
  }
  if (kept) {
    setenv("G_MESSAGES_DEBUG", kept->c_str(), 1);
  } else {
    unsetenv("G_MESSAGES_DEBUG");
  }
}
