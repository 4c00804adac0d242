// Test label: app
// However the Parlowen program ends, a change made just before is in its
// files afterwards: the state file (a session archived) and the defaults
// (the terminal's text made bigger). The change goes in over D-Bus, where
// GApplication runs the menu's action before it answers, so the test knows
// the change was made; the end follows at once. A state file of about 18 MB
// keeps the state's writer busy for a good part of a second, the window in
// which the change used to be lost. Also: a second app of another desktop
// session (another D-Bus session bus) on the same support folder says so
// and leaves the files alone. And a settings change while the settings'
// folder stalls (a FUSE mount, tests/fixtures/stalling-folder).

#include "AppProcessTest.h"
#include "AppRemote.h"
#include "GuiHarness.h"
#include "KnownNoise.h"
#include "StallingFolder.h"
#include "TempDir.h"
#include "Waits.h"
#include "XdoTool.h"

#include "base/Json.h"
#include "records/PersistedState.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Archived sessions, out of the list, whose drafts make the file large.
constexpr std::size_t paddingBytes = 18 * 1000 * 1000;

class ParlowenExitTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    writeFiles();
  }

  /// The saved state and defaults the app starts from: one exited terminal,
  /// selected, and the archived padding.
  void writeFiles() {
    chosen = AppRemote::saveStateToChange(folders, project(), paddingBytes);
    stateBefore = readFile(folders.stateFile());
  }

  /// Waits for `app`'s main window, then makes the two changes.
  void changeOnceShown(AppRun::Process& app) {
    ASSERT_TRUE(waitForWindow(app)) << "the window showed";
    // The saved state is read after the window shows; once it is in, the
    // selection is restored and then the store links to the host, which
    // starts listening. The action archives the selected session.
    ASSERT_TRUE(waitUntil([&] { return fs::is_socket(folders.support / "host.sock"); }, 60s))
        << "the store linked to the host";
    ASSERT_TRUE(AppRemote::activate("archive"));
    ASSERT_TRUE(AppRemote::activate("bigger"));
  }

  /// Whether both changes are on disk.
  void expectChangesKept() {
    const LoadedState loaded = PersistedState::load(folders.stateFile());
    const auto found = std::find_if(loaded.state.sessions.begin(), loaded.state.sessions.end(),
                                    [&](const SessionRecord& record) { return record.id == chosen; });
    ASSERT_NE(found, loaded.state.sessions.end());
    EXPECT_TRUE(found->isArchived()) << "the archiving is in the state file";
    const Json::Value defaults = Json::Value::parse(readFile(folders.defaultsFile()), nullptr, false);
    ASSERT_TRUE(defaults.is_object());
    EXPECT_EQ(defaults.value("terminalFontSize", 0.0), 14.0) << "the bigger text is in the defaults";
    for (const auto& entry : fs::directory_iterator(folders.support)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".state.json.")) << entry.path();
    }
  }

  Uuid chosen = Uuid::random();
  std::string stateBefore;
};

// Fault: SIGTERM (a logout, a service manager), SIGHUP and SIGINT ended the
// app at once and lost a change whose save was still being written; only
// Quit kept it. Every way of ending now finishes the writes first.
TEST_F(ParlowenExitTest, EveryWayOfQuittingKeepsAChangeMadeJustBefore) {
  struct Case {
    const char* how;
    std::function<void(AppRun::Process&)> end;
  };
  const std::vector<Case> cases = {
      {"Quit", [](AppRun::Process&) { AppRemote::activate("quit"); }},
      {"the last window closed", [](AppRun::Process&) { AppRemote::activate("close-window"); }},
      {"SIGTERM", [](AppRun::Process& app) { ::kill(app.pid(), SIGTERM); }},
      {"SIGHUP", [](AppRun::Process& app) { ::kill(app.pid(), SIGHUP); }},
      {"SIGINT", [](AppRun::Process& app) { ::kill(app.pid(), SIGINT); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.how);
    // The host outlives each app; each case starts without one, so that its
    // socket tells when this app's store has read the state.
    folders.endProcesses();
    fs::remove(folders.support / "host.sock");
    writeFiles();
    AppRun::Process& app = startApp();
    changeOnceShown(app);
    row.end(app);
    EXPECT_EQ(app.waitForExit(60s), std::optional<int>(0)) << "it quit";
    expectChangesKept();
  }
}

// Fault: the X server going away (the desktop session ending) ended the app
// at once, losing a change still being written. Now the writes finish
// before the process ends.
TEST_F(ParlowenExitTest, LosingTheDisplayKeepsAChangeMadeJustBefore) {
  AppRemote::OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "an X server of the test's own started";
  AppRun::Process& app = startApp({"/usr/bin/env", "DISPLAY=" + display.name(), AppRun::program()});
  // The window is on the other display: the store has started once the
  // host is linked, and the changes go in over D-Bus all the same.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(folders.support / "host.sock"); }, 60s)) << "the app started";
  ASSERT_TRUE(AppRemote::activate("archive"));
  ASSERT_TRUE(AppRemote::activate("bigger"));
  display.end();
  EXPECT_FALSE(display.socketRemains()) << "the X server left its socket";
  EXPECT_TRUE(app.waitForExit(60s).has_value()) << "the app ended with its display";
  expectChangesKept();
}

// Fault: the settings file was written on the main thread: with its folder
// on a disk that stopped answering, a settings change held the window for as
// long as the disk did. Now the window answers all along, and the last
// change is in the file once the disk answers and the app has quit.
TEST_F(ParlowenExitTest, ASettingsChangeWhileTheDiskStallsLeavesTheWindowAnsweringAndIsKept) {
  // Mounted on an empty folder; the files go in once it is there.
  fs::remove_all(folders.defaultsFile().parent_path());
  StallingFolder stalling(folders.defaultsFile().parent_path());
  if (!stalling.available()) GTEST_SKIP() << stalling.problem();
  writeFiles();  // the defaults again, now in the mounted folder
  AppRun::Process& app = startApp();
  ASSERT_TRUE(waitForWindow(app)) << "the window showed";
  ASSERT_TRUE(waitUntil([&] { return fs::is_socket(folders.support / "host.sock"); }, 60s))
      << "the store linked to the host";
  using Seconds = std::chrono::duration<double>;
  const auto answer = [](const char* action) -> std::optional<Seconds> {
    const auto asked = std::chrono::steady_clock::now();
    if (!AppRemote::activate(action)) return std::nullopt;
    return std::chrono::steady_clock::now() - asked;
  };
  const std::optional<Seconds> before = answer("smaller");
  ASSERT_TRUE(before) << "the app answered with the disk answering";

  stalling.stall();
  // A write that waits on the folder waits this long, not for ever.
  stalling.releaseAfter(20s);
  // Each change is written on one of the turns after the one that answers:
  // the next answers would wait for that write, were the main thread to
  // make it.
  Seconds slowest{0};
  for (int asked = 0; asked < 4; ++asked) {
    const std::optional<Seconds> during = answer("bigger");
    ASSERT_TRUE(during) << "the app answered while the disk stalled";
    slowest = std::max(slowest, *during);
  }
  EXPECT_LT(slowest, 2 * *before + 2s) << "the window waited on the disk";
  stalling.release();

  ASSERT_TRUE(AppRemote::activate("quit"));
  EXPECT_EQ(app.waitForExit(60s), std::optional<int>(0)) << "it quit";
  const Json::Value defaults = Json::Value::parse(readFile(folders.defaultsFile()), nullptr, false);
  ASSERT_TRUE(defaults.is_object());
  EXPECT_EQ(defaults.value("terminalFontSize", 0.0), 16.0) << "the last change is in the defaults";
}

// Fault: two apps of one user's two desktop sessions ran on one support
// folder and undid each other's saves. The second now says so, quits when
// told, and writes nothing.
TEST_F(ParlowenExitTest, ASecondAppOfAnotherDesktopSessionSaysSoAndWritesNothing) {
  const ino_t written = inodeOf(folders.stateFile());
  AppRun::Process& first = startApp();
  ASSERT_TRUE(waitUntil([&] { return !windowsOf(first.pid(), "^Parlowen").empty(); }, 60s));
  // Started through: the defaults written back, and the state saved once
  // the host's hello came.
  ASSERT_TRUE(waitUntil(
      [&] {
        return inodeOf(folders.stateFile()) != written &&
               readFile(folders.defaultsFile()).find("groupMode") != std::string::npos;
      },
      60s));
  const ino_t saved = inodeOf(folders.stateFile());
  stateBefore = readFile(folders.stateFile());
  const std::string defaultsBefore = readFile(folders.defaultsFile());
  std::vector<std::string> namesBefore;
  for (const auto& entry : fs::directory_iterator(folders.support)) namesBefore.push_back(entry.path().string());

  AppRun::Process& second = startAppOfAnotherSession();
  const std::vector<std::string> shown = windowsOfAnotherApp(first, ".");
  ASSERT_FALSE(shown.empty()) << "the second app showed a window";
  saveScreenScreenshot("program-running-elsewhere");
  xdotool({"windowfocus", "--sync", shown.front(), "key", "Return"});
  EXPECT_EQ(second.waitForExit(60s), std::optional<int>(0)) << "it quit once told";
  EXPECT_TRUE(first.running());

  EXPECT_EQ(inodeOf(folders.stateFile()), saved) << "the second app wrote no state";
  EXPECT_TRUE(readFile(folders.stateFile()) == stateBefore);
  EXPECT_EQ(readFile(folders.defaultsFile()), defaultsBefore) << "nor defaults";
  std::vector<std::string> namesAfter;
  for (const auto& entry : fs::directory_iterator(folders.support)) namesAfter.push_back(entry.path().string());
  std::sort(namesBefore.begin(), namesBefore.end());
  std::sort(namesAfter.begin(), namesAfter.end());
  EXPECT_EQ(namesAfter, namesBefore);
}

}  // namespace
