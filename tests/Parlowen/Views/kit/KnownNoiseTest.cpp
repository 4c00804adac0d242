// Test label: ui
// The GUI harness fails the running test on a GLib or GTK warning or
// critical, except on the known noise of the test display; the same list
// reads a program's standard error.
#include "GuiHarness.h"
#include "KnownNoise.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <glibmm/spawn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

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

// A line at the level $HARNESS_TEST_LEVEL names, for the test below, which
// runs this program again with the environment each case needs: this
// process's own may not change once GTK's threads run.
TEST(KnownNoise, DISABLED_LogsALineAtTheLevelAsked) {
  const char* level = std::getenv("HARNESS_TEST_LEVEL");
  if (level == nullptr) GTEST_SKIP() << "run by DebugLinesAreWrittenOnlyWhenGMessagesDebugAsksForThem";
  g_log("HarnessTest", static_cast<GLogLevelFlags>(std::stoi(level)), "%s", "a line of the harness test");
}

namespace {

// What this program writes, standard error then standard output, running
// only the test above with G_MESSAGES_DEBUG as `asked` (nullptr: unset).
std::string loggedByAChild(const char* asked, GLogLevelFlags level) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("G_MESSAGES_DEBUG=")) environment.emplace_back(*entry);
  }
  if (asked) environment.push_back(std::string("G_MESSAGES_DEBUG=") + asked);
  environment.push_back("HARNESS_TEST_LEVEL=" + std::to_string(level));
  const std::vector<std::string> command{std::filesystem::read_symlink("/proc/self/exe").string(),
                                         "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=KnownNoise.DISABLED_LogsALineAtTheLevelAsked"};
  std::string out, error;
  int status = 0;
  Glib::spawn_sync("", command, environment, Glib::SpawnFlags::DEFAULT, {}, &out, &error, &status);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << error << out;
  return error + out;
}

}  // namespace

// Debug and info lines are written as GLib's own writer writes them: only for
// the domains G_MESSAGES_DEBUG names, or "all".
TEST(KnownNoise, DebugLinesAreWrittenOnlyWhenGMessagesDebugAsksForThem) {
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
    const std::string written = loggedByAChild(c.asked, c.level);
    EXPECT_EQ(written.find("a line of the harness test") != std::string::npos, c.written) << written;
  }
}
