// Test label: app
// The Parlowen program at the moments between its usual states: while its
// state file is still being read (from a mount that stopped answering, the
// fixture tests/fixtures/stalling-folder), and after its folder lock was
// deleted or taken by another program. Each row checks how the app ends or
// what it refuses, and what the state file holds afterwards.

#include "AppProcessTest.h"
#include "AppRemote.h"
#include "GuiHarness.h"
#include "KnownNoise.h"
#include "StallingFolder.h"
#include "TempDir.h"
#include "Waits.h"
#include "X11Window.h"
#include "XdoTool.h"

#include "base/FileLock.h"
#include "base/UniqueFd.h"
#include "records/PersistedState.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

/// Whether a thread of `pid` waits for an answer of a FUSE file system.
bool waitsOnFuse(pid_t pid) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "wchan");
    std::string channel;
    std::getline(in, channel);
    if (channel.find("fuse") != std::string::npos || channel.find("request_wait_answer") != std::string::npos) {
      return true;
    }
  }
  return false;
}

/// Whether a process opens `file` within 10 s.
bool openedByAnother(const fs::path& file) {
  UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!watch || ::inotify_add_watch(watch.get(), file.c_str(), IN_OPEN) < 0) return false;
  pollfd ready{watch.get(), POLLIN, 0};
  return ::poll(&ready, 1, 10000) == 1;
}

/// Whether the app's name is owned on the session bus.
bool busNameOwned() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", PARLOWEN_APP_ID), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

class ParlowenTransitionsTest : public AppProcessTest {};

// Fault: Quit or SIGTERM while the state file's read was stalled left the
// app running (its window frozen, its bus name held) until the mount
// answered: the end waited for a read although nothing needed saving. Then
// the display lost in that moment took the window but kept the bus name, so
// a new start showed nothing and could not act. Now every way of ending lets
// go at once and leaves the unread file as it was.
TEST_F(ParlowenTransitionsTest, AnEndWhileTheStateFileIsStillBeingReadComesAtOnce) {
  std::optional<AppRemote::OwnDisplay> display;
  std::optional<AppRemote::OwnBus> bus;
  struct Case {
    const char* how;
    /// What the app is started with: its own display or bus, or the test's.
    std::function<std::vector<std::string>()> start;
    std::function<void(AppRun::Process&)> end;
    /// How it exits once the read is answered; none: by a status of its own.
    std::optional<int> exitCode;
  };
  const auto plain = [] { return std::vector<std::string>{}; };
  const std::vector<Case> cases = {
      {"Quit", plain, [](AppRun::Process&) { AppRemote::activate("quit"); }, 0},
      {"SIGTERM", plain, [](AppRun::Process& app) { ::kill(app.pid(), SIGTERM); }, 0},
      {"SIGHUP", plain, [](AppRun::Process& app) { ::kill(app.pid(), SIGHUP); }, 0},
      {"the display lost",
       [&] {
         display.emplace();
         return std::vector<std::string>{"/usr/bin/env", "DISPLAY=" + display->name(), AppRun::program()};
       },
       [&](AppRun::Process&) { display->end(); }, std::nullopt},
      {"the session bus lost",
       [&] {
         bus.emplace();
         return std::vector<std::string>{"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
                                         AppRun::program()};
       },
       [&](AppRun::Process&) { bus->end(); }, std::nullopt},
  };
  // The read waits this long; an end that waits for it comes after.
  constexpr auto stallLimit = 60s;
  int round = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.how);
    folders.endProcesses();
    // The state file lies on the mount; the support folder holds a link to it.
    StallingFolder stalling(work.path() / ("mount" + std::to_string(round++)));
    if (!stalling.available()) GTEST_SKIP() << stalling.problem();
    fs::remove(folders.stateFile());
    AppRemote::saveStateToChange(folders, project(), 0);
    const fs::path onMount = stalling.path() / "state.json";
    fs::copy_file(folders.stateFile(), onMount);
    fs::remove(folders.stateFile());
    fs::create_symlink(onMount, folders.stateFile());
    const std::string before = readFile(onMount);
    stalling.stall();
    stalling.releaseAfter(stallLimit);

    const std::vector<std::string> argv = row.start();
    AppRun::Process& app = startApp(argv);
    // A window on a display of its own is not seen here; the read is.
    if (argv.empty()) {
      ASSERT_TRUE(waitForWindow(app)) << "the window showed while the read stalls";
    }
    ASSERT_TRUE(waitUntil([&] { return waitsOnFuse(app.pid()); }, 60s)) << "the read began";
    if (argv.empty()) AppRemote::activate("new-terminal");  // waits for the state, which never comes
    const auto asked = std::chrono::steady_clock::now();
    row.end(app);
    // The process itself ends only once the read's thread is answered (the
    // kernel holds a thread in a FUSE request the file system has taken).
    // Everything else ends at once: the window, the bus name a new start
    // would wait behind, and the folder lock a new start needs.
    const fs::path lock = folders.support / "app.lock";
    EXPECT_TRUE(waitUntil(
        [&] { return windowsOf(app.pid(), "^Parlowen").empty() && !busNameOwned() && !FileLock::heldAt(lock); },
        stallLimit / 4))
        << "the end waited for the stalled read";
    const auto took = std::chrono::steady_clock::now() - asked;
    std::printf("%s: window, bus name and lock gone %.2f s after asked\n", row.how,
                std::chrono::duration<double>(took).count());
    stalling.release();
    const std::optional<int> exited = app.waitForExit(60s);
    EXPECT_TRUE(exited.has_value()) << "it never ended";
    if (row.exitCode) {
      EXPECT_EQ(exited, row.exitCode) << "it quit";
    }
    EXPECT_EQ(readFile(onMount), before) << "the unread state file was written over";
    EXPECT_TRUE(fs::is_symlink(folders.stateFile()));
  }
}

// Fault: the app took its folder lock once; a lock file deleted while it
// ran let a second app (another desktop session) start on the same folder,
// and both saved over each other. Now the first takes the lock again within
// a second, and the second is refused; and when another program took the
// lock first, the app says so in its window and saves nothing more.
TEST_F(ParlowenTransitionsTest, ALockDeletedWhileTheAppRunsIsTakenAgainOrTheAppStopsSaving) {
  AppRemote::saveStateToChange(folders, project(), 0);
  const fs::path lock = folders.support / "app.lock";
  AppRun::Process& first = startApp();
  ASSERT_TRUE(waitForWindow(first));
  ASSERT_TRUE(waitUntil([&] { return fs::is_socket(folders.support / "host.sock"); }, 60s)) << "the state is in";

  // Deleted: taken again.
  fs::remove(lock);
  ASSERT_TRUE(waitUntil([&] { return FileLock::heldAt(lock); }, 10s)) << "the lock was not taken again";
  const ino_t saved = inodeOf(folders.stateFile());
  AppRun::Process& second = startAppOfAnotherSession();
  const std::vector<std::string> shown = windowsOfAnotherApp(first, ".");
  ASSERT_FALSE(shown.empty()) << "the second app showed nothing";
  xdotool({"windowfocus", "--sync", shown.front(), "key", "Return"});
  EXPECT_EQ(second.waitForExit(60s), std::optional<int>(0)) << "the second app was not refused";
  EXPECT_EQ(inodeOf(folders.stateFile()), saved) << "the second app wrote the state";

  // Deleted and taken by another program first: this app stops saving.
  fs::remove(lock);
  std::optional<FileLock> other = FileLock::take(lock);
  ASSERT_TRUE(other);
  const std::string before = readFile(folders.stateFile());
  // The app's check opens the lock file when it finds it is not its own.
  ASSERT_TRUE(openedByAnother(lock)) << "the app never looked at the lock again";
  const std::vector<std::string> mainWindows = windowsOf(first.pid(), "^Parlowen");
  ASSERT_FALSE(mainWindows.empty());
  xdotool({"windowactivate", "--sync", mainWindows.front()});
  // Archived in the window, as the user would: nothing reaches the file.
  ASSERT_TRUE(AppRemote::activate("archive"));
  ASSERT_TRUE(AppRemote::activate("bigger"));
  saveScreenScreenshot("transitions-folder-taken");
  ASSERT_TRUE(AppRemote::activate("quit"));
  EXPECT_EQ(first.waitForExit(60s), std::optional<int>(0));
  EXPECT_EQ(readFile(folders.stateFile()), before) << "the app saved over the other's state";
}

// Fault: the lock replaced by a folder (or a file the app cannot open)
// could no longer be taken: the app carried on saving without a word, a
// second app started on the same folder with a window of its own, and the
// two saved over each other. Now an app that cannot hold the lock, while
// it runs or from its start, saves nothing more and says so in its window.
TEST_F(ParlowenTransitionsTest, ALockThatCannotBeHeldStopsTheSavesOfEveryAppAndIsTold) {
  AppRemote::saveStateToChange(folders, project(), 0);
  const ino_t written = inodeOf(folders.stateFile());
  const fs::path lock = folders.support / "app.lock";
  AppRun::Process& first = startApp();
  ASSERT_TRUE(waitForWindow(first));
  // The host's hello brings the records in line, and they are saved.
  ASSERT_TRUE(waitUntil([&] { return inodeOf(folders.stateFile()) != written; }, 60s)) << "the app never saved";
  const std::string window = windowsOf(first.pid(), "^Parlowen").front();
  // The window's top, where the notice comes, as it is while the lock holds.
  const auto top = [&] {
    xdotool({"windowraise", window});
    const Geometry at = geometryOf(window);
    return screenArea(at.x, at.y, at.width, 40);
  };
  ASSERT_TRUE(waitUntil([&] { return !top().empty(); }, 10s));
  const std::vector<unsigned char> topBefore = top();

  fs::remove(lock);
  fs::create_directory(lock);
  ASSERT_TRUE(waitUntil([&] { return top() != topBefore; }, 20s)) << "the window did not say so";
  const std::string before = readFile(folders.stateFile());
  saveScreenScreenshot("transitions-lock-cannot-be-held");

  // A second app, of another desktop session, starts on the folder too.
  AppRun::Process& second = startAppOfAnotherSession();
  ASSERT_FALSE(windowsOfAnotherApp(first, "^Parlowen").empty()) << "the second app showed no window";
  saveScreenScreenshot("transitions-lock-cannot-be-held-second-app");
  // What the user does in the first is not saved over the other's state, nor
  // the other's over it.
  xdotool({"windowfocus", "--sync", window});
  ASSERT_TRUE(AppRemote::activate("archive"));
  ASSERT_TRUE(AppRemote::activate("quit"));
  EXPECT_EQ(first.waitForExit(60s), std::optional<int>(0));
  ::kill(second.pid(), SIGTERM);
  EXPECT_TRUE(second.waitForExit(60s).has_value());
  EXPECT_EQ(readFile(folders.stateFile()), before) << "an app saved while nothing kept the other off the folder";
  EXPECT_TRUE(fs::is_directory(lock)) << "the folder in the lock's place was touched";
}

}  // namespace
