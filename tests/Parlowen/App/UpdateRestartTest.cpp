// Test label: restart
// Updating an installed app for real: two folders made by `cmake --install`,
// the older one run as the user would (its own process on this test's display
// and D-Bus session, temporary home and XDG folders), the newer one zipped,
// signed with `update-sign` and offered by a local feed. The app checks,
// downloads and stages it; "Restart to Update" is pressed over D-Bus; the
// swap script puts the new folder in place and reopens it, while the session
// host it started and a shell in it run on.

#include "AgentHome.h"
#include "AppRemote.h"
#include "GuiHarness.h"
#include "KnownNoise.h"
#include "ProjectState.h"
#include "RunProcess.h"
#include "Spans.h"
#include "TempDir.h"
#include "UpdateServer.h"
#include "Waits.h"
#include "XdoTool.h"

#include "base/Json.h"
#include "base/Spawn.h"
#include "base/UniqueFd.h"
#include "records/PersistedState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> environmentOf(pid_t pid) {
  std::vector<std::string> entries;
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(in, entry, '\0')) entries.push_back(entry);
  return entries;
}

fs::path exeOf(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

std::string commOf(pid_t pid) {
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  return name;
}

std::string versionIn(const fs::path& folder) {
  std::ifstream in(folder / "Info.json");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  const Json::Value info = Json::Value::parse(text.str(), nullptr, false);
  return info.is_object() ? info.value("version", "") : "";
}

/// Installs the build into `folder` and gives its Info.json `version`, the
/// test's public key and the feed.
void installVersion(const fs::path& folder, const std::string& version, const std::string& publicKey,
                    const std::string& feed) {
  const fs::path build = fs::path(PARLOWEN_BIN_DIR).parent_path();
  const ProcessResult install =
      runProcess({"/usr/bin/cmake", "--install", build.string(), "--prefix", folder.string()});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  Json::Value info = Json::Value::parse(readFile(folder / "Info.json"));
  info["version"] = version;
  info["DazuriraViduvaDer"] = publicKey;
  info["DirozeviRoravaRudo"] = feed;
  writeFile(folder / "Info.json", info.dump());
}

/// Activates an action of the running app over the session bus, as any other
/// program on the desktop could.
class UpdateRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = work.path() / "shop";
    saveOneProjectState(project, work.path() / "data" / "Parlowen" / "state.json");
    Json::Value defaults = Json::Value::object();
    defaults["activeRepoRoot"] = project.string();
    // What's New, which the app shows over its window once per version, was
    // seen for the version installed first; the update brings it back.
    defaults["seenVersion"] = "1.0";
    writeFile(work.path() / "config" / "Parlowen" / "defaults.json", defaults.dump());
  }

  void TearDown() override {
    if (oldApp > 0 && !reaped) {
      ::kill(oldApp, SIGKILL);
      ::waitpid(oldApp, nullptr, 0);
    }
    // The host, its sessions and the reopened app are not this test's
    // children; each carries the temporary home.
    for (pid_t pid : ours()) ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return ours().empty(); }, 10s)) << "processes left: " << ours().size();
    for (pid_t pid : ours()) ::kill(pid, SIGKILL);
    EXPECT_EQ(KnownNoise::faultsIn(readFile(work.path() / "app-errors.txt")), std::vector<std::string>{});
  }

  /// What the old app is started with: this test's display and bus, the
  /// temporary home and XDG folders, no support folder override, a PATH of
  /// its own and the launch tokens a desktop would hand over.
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string item(*entry);
      const std::string name = item.substr(0, item.find('='));
      static const std::set<std::string> replaced{
          "HOME",           "XDG_CONFIG_HOME",      "XDG_DATA_HOME",      "XDG_CACHE_HOME",
          "XDG_STATE_HOME", "VIZARIZE_VOVORUD_EZU", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN",
          "PATH",           "PARLOWEN_APP_PATH"};
      if (!replaced.contains(name)) env.push_back(item);
    }
    env.push_back("HOME=" + home.path().string());
    for (const char* name : {"config", "data", "cache", "state"}) {
      std::string variable = std::string("XDG_") + name + "_HOME=";
      std::transform(variable.begin(), variable.end(), variable.begin(), ::toupper);
      env.push_back(variable + (work.path() / name).string());
    }
    env.push_back("PATH=/usr/local/bin:/usr/bin:/bin:" + (work.path() / "odd $dir 'x'").string());
    env.push_back("DESKTOP_STARTUP_ID=restart-test-startup");
    env.push_back("XDG_ACTIVATION_TOKEN=restart-test-token");
    env.push_back("PARLOWEN_RESTART_TEST=a b \"c\" 'd' $e =f -g");
    return env;
  }

  std::vector<pid_t> ours() const {
    std::vector<pid_t> found;
    const std::string homeEntry = "HOME=" + home.path().string();
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      const std::string name = process.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (pid == oldApp && reaped) continue;
      const std::vector<std::string> entries = environOf(pid);
      if (std::find(entries.begin(), entries.end(), homeEntry) != entries.end()) found.push_back(pid);
    }
    return found;
  }

  static std::vector<std::string> environOf(pid_t pid) { return environmentOf(pid); }

  std::vector<pid_t> named(const std::string& comm) const {
    std::vector<pid_t> found;
    for (pid_t pid : ours()) {
      if (commOf(pid) == comm) found.push_back(pid);
    }
    return found;
  }

  // The count of sessions that need the user may follow the name.
  std::string mainWindowId() { return windowNamed("^Parlowen( \\([0-9]+\\))?$"); }

  /// The first visible window whose title matches `pattern`, waiting for one.
  std::string windowNamed(const std::string& pattern) {
    const std::string ids = xdotool({"search", "--sync", "--onlyvisible", "--name", pattern});
    std::istringstream lines(ids);
    std::string first;
    std::getline(lines, first);
    return first;
  }

  void typeLine(const std::string& window, const std::string& text) {
    xdotool({"windowfocus", "--sync", window, "type", "--delay", xdotoolDelay(betweenTypedCharacters), text});
    xdotool({"key", "Return"});
  }

  /// Clicks into the terminal and types `text` until `done` holds: on a busy
  /// machine the terminal may not take keys yet when it first shows, and
  /// keys typed then are lost. Each try is a whole line; a try that lost
  /// keys leaves only a line the shell refuses.
  bool typeIntoTerminalUntil(const std::string& window, const std::string& text, const std::function<bool()>& done) {
    return waitUntil(
        [&] {
          xdotool({"mousemove", "--window", window, "900", "500", "click", "1"});
          typeLine(window, text);
          return waitUntil(done, 10s);
        },
        90s);
  }

  /// The tick times the shell wrote, in nanoseconds.
  std::vector<long long> ticks() const {
    std::vector<long long> times;
    std::istringstream lines(readFile(work.path() / "ticks"));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) times.push_back(std::stoll(line));
    }
    return times;
  }

  /// Waits on the old app itself, through a descriptor that turns readable
  /// when it ends, then reaps it.
  bool reapOldApp(std::chrono::milliseconds timeout, int& status) {
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, oldApp, 0)));
    if (!process) return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    pollfd ended{process.get(), POLLIN, 0};
    while (::poll(&ended, 1, millisecondsUntil(end)) < 0 && errno == EINTR) {
    }
    if ((ended.revents & POLLIN) == 0 || ::waitpid(oldApp, &status, WNOHANG) != oldApp) return false;
    return reaped = true;
  }

  static int millisecondsUntil(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }

  TempDir work;
  TempDir installs;
  AgentHome home;
  fs::path project;
  pid_t oldApp = -1;
  bool reaped = false;
};

TEST_F(UpdateRestartTest, RestartToUpdateSwapsTheFolderAndReopensWhileTheHostAndShellRunOn) {
  const std::string signer = std::string(PARLOWEN_BIN_DIR) + "/update-sign";
  const fs::path key = work.path() / "update.key";
  const ProcessResult keygen = runProcess({signer, "keygen", key.string()});
  ASSERT_EQ(keygen.exitCode, 0);
  std::string publicKey = keygen.output;
  while (!publicKey.empty() && publicKey.back() == '\n') publicKey.pop_back();

  UpdateServer server;
  const std::string feed = server.url("/feed.json");
  const fs::path installed = installs.path() / "Parlowen";
  const fs::path release = installs.path() / "release";
  ASSERT_NO_FATAL_FAILURE(installVersion(installed, "1.0", publicKey, feed));
  ASSERT_NO_FATAL_FAILURE(installVersion(release / "Parlowen", "1.1", publicKey, feed));
  const fs::path archive = release / "Parlowen-1.1.zip";
  const ProcessResult zip =
      runProcess({"/usr/bin/zip", "-q", "-r", "-y", archive.string(), "Parlowen"}, {}, release.string());
  ASSERT_EQ(zip.exitCode, 0);
  const ProcessResult signedFeed =
      runProcess({signer, "feed", key.string(), archive.string(), "1.1", "Parlowen-1.1.zip"});
  ASSERT_EQ(signedFeed.exitCode, 0);
  server.serve("/feed.json", signedFeed.output);
  server.serve("/Parlowen-1.1.zip", readFile(archive));

  const std::vector<std::string> oldEnvironment = environment();
  // Its standard error is read at the end: a warning or critical is a fault.
  const UniqueFd errors(
      ::open((work.path() / "app-errors.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  Spawn::Options options;
  options.environment = oldEnvironment;
  options.standardError = errors.get();
  oldApp = Spawn::start({(installed / "bin" / "Parlowen").string()}, options);
  const std::string window = mainWindowId();
  ASSERT_FALSE(window.empty()) << "the old app's window opened";

  // A terminal session whose shell ticks on the terminal and into a file.
  ASSERT_TRUE(waitUntil([&] { return named("parlowen-host").size() == 1; })) << "the app started the host";
  const fs::path stateFile = work.path() / "data" / "Parlowen" / "state.json";
  auto terminalStarted = [&] {
    const std::vector<SessionRecord> sessions = PersistedState::load(stateFile).state.sessions;
    return sessions.size() == 1 && sessions.front().isTerminal();
  };
  // The list header's Terminal button; clicked again should the first click
  // land before the window takes input.
  ASSERT_TRUE(waitUntil([&] {
    xdotool({"windowfocus", "--sync", window, "key", "ctrl+shift+t"});
    return waitUntil(terminalStarted, 3s);
  })) << "a terminal session started: "
      << (saveScreenScreenshot("restart-no-terminal"), readFile(stateFile))
      << runProcess({"/usr/bin/find", work.path().string(), home.path().string(), "-name", "*.sock"}).output
      << runProcess({"/bin/sh", "-c",
                     "tr '\\0' '\\n' < /proc/" + std::to_string(named("parlowen-host").front()) +
                         "/environ; ls -l /proc/" + std::to_string(named("parlowen-host").front()) + "/fd"})
             .output;
  const fs::path ticksFile = work.path() / "ticks";
  const fs::path shellFile = work.path() / "shell";
  const bool ticking = typeIntoTerminalUntil(window,
                                             "echo $$ > " + shellFile.string() + "; (while :; do date +%s%N | tee -a " +
                                                 ticksFile.string() + "; sleep 0.2; done) &",
                                             [&] { return ticks().size() >= 3 && !readFile(shellFile).empty(); });
  saveScreenScreenshot("restart-shell");
  ASSERT_TRUE(ticking) << "the shell ticks";
  const pid_t host = named("parlowen-host").front();
  const pid_t shell = std::stoi(readFile(shellFile));
  ASSERT_TRUE(alive(shell));

  // The app checked its built-in feed at start and staged 1.1.
  const fs::path update = work.path() / "data" / PARLOWEN_APP_ID / "Update";
  ASSERT_TRUE(waitUntil([&] { return versionIn(update / "Next" / "unpacked" / "Parlowen") == "1.1"; }, 60s))
      << "the update was staged; server saw " << server.requests("/feed.json") << " feed and "
      << server.requests("/Parlowen-1.1.zip") << " archive requests; "
      << runProcess(
             {"/usr/bin/find", work.path().string(), installs.path().string(), "-maxdepth", "4", "-name", "Next"})
             .output;
  EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 1);
  saveScreenScreenshot("restart-before");

  // A change made just before the restart (the defaults are written on a
  // later turn of the main loop) is on disk once the old app is gone.
  ASSERT_TRUE(AppRemote::activate("bigger"));
  const auto pressed = std::chrono::system_clock::now();
  ASSERT_TRUE(AppRemote::activate("restart-to-update"));
  int status = -1;
  ASSERT_TRUE(reapOldApp(20s, status)) << "the old app quit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Json::Value savedDefaults =
      Json::Value::parse(readFile(work.path() / "config" / "Parlowen" / "defaults.json"), nullptr, false);
  ASSERT_TRUE(savedDefaults.is_object());
  EXPECT_EQ(savedDefaults.value("terminalFontSize", 0.0), 14.0) << "the bigger text made just before is kept";

  pid_t reopened = -1;
  ASSERT_TRUE(waitUntil([&] {
    for (pid_t pid : named("Parlowen")) {
      if (exeOf(pid) == installed / "bin" / "Parlowen") reopened = pid;
    }
    return reopened > 0;
  })) << "the new app runs from the install folder";
  EXPECT_NE(reopened, oldApp);
  EXPECT_EQ(versionIn(installed), "1.1");
  EXPECT_EQ(versionIn(update / "Previous" / "Parlowen 1.0"), "1.0");
  EXPECT_FALSE(fs::exists(update / "Next" / "unpacked" / "Parlowen")) << "the staged app was moved into place";

  // The new app is a separate desktop start: the launch tokens stay behind,
  // everything else (display, bus, home, XDG folders, PATH) carries over.
  std::vector<std::string> expected;
  std::copy_if(oldEnvironment.begin(), oldEnvironment.end(), std::back_inserter(expected), [](const std::string& e) {
    return !e.starts_with("DESKTOP_STARTUP_ID=") && !e.starts_with("XDG_ACTIVATION_TOKEN=");
  });
  std::vector<std::string> actual = environmentOf(reopened);
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);

  const std::string newWindow = mainWindowId();
  ASSERT_FALSE(newWindow.empty()) << "the new app's window opened";
  EXPECT_EQ(named("parlowen-host"), std::vector<pid_t>{host}) << "the same host, and only it";
  EXPECT_TRUE(alive(shell));

  // The new version shows What's New over its window, modal, once; the user
  // puts it away with Return before typing into the terminal.
  const std::string whatsNew = windowNamed("^What's New in Parlowen$");
  ASSERT_FALSE(whatsNew.empty()) << "the updated app shows What's New";
  xdotool({"windowfocus", "--sync", whatsNew, "key", "Return"});
  EXPECT_TRUE(waitUntil([&] {
    return xdotool({"search", "--onlyvisible", "--name", "^What's New in Parlowen$"}).empty();
  })) << "Return dismissed What's New";

  // Text typed into the new window reaches the same shell.
  const fs::path typed = work.path() / "typed";
  // Into the terminal as a user would: a click in it, then the keys.
  EXPECT_TRUE(
      typeIntoTerminalUntil(newWindow, "echo $$ > " + typed.string(), [&] { return !readFile(typed).empty(); }));
  EXPECT_EQ(readFile(typed), readFile(shellFile))
      << "typed: '" << readFile(typed) << "' shell: '" << readFile(shellFile) << "'";
  saveScreenScreenshot("restart-after");

  // The ticks ran on through the restart, with no gap a stalled terminal
  // would leave.
  const long long pressedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(pressed.time_since_epoch()).count();
  // The restart can be over sooner than that: wait for the ticks to get there.
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<long long> sofar = ticks();
    return !sofar.empty() && sofar.back() > pressedAt + 2'000'000'000LL;
  })) << "ticks go on after the restart";
  const std::vector<long long> times = ticks();
  ASSERT_GE(times.size(), 2u);
  EXPECT_LT(times.front(), pressedAt);
  long long widest = 0;
  for (std::size_t i = 1; i < times.size(); ++i) widest = std::max(widest, times[i] - times[i - 1]);
  EXPECT_LT(widest, 2'000'000'000LL) << "the longest pause between ticks, in ns";
}

}  // namespace
