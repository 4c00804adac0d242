// Test label: app
// The Parlowen program itself, as a user starts it: its own process on this
// test's display and D-Bus session, a fresh home whose login shell finds the
// agent stand-in, a git project as the active tab, and the real session host
// it launches. Keys go in through the X server.

#include "AgentHome.h"
#include "GitRepo.h"
#include "GuiHarness.h"
#include "RunProcess.h"
#include "TempDir.h"

#include "Model/ReleaseNotes.h"
#include "base/Json.h"
#include "base/Spawn.h"
#include "records/PersistedState.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

std::string xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/timeout", "20", "/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv).output;
}

/// A run of build/bin/Parlowen; the destructor ends it if it still runs.
class AppProcess {
 public:
  explicit AppProcess(const std::vector<std::string>& environment) {
    pid_ = Spawn::start({std::string(PARLOWEN_BIN_DIR) + "/Parlowen"}, {.environment = environment});
  }
  ~AppProcess() {
    if (!reaped_) {
      ::kill(pid_, SIGTERM);
      waitForExit(10s);
    }
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      waitForExit(5s);
    }
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() { return !reaped_ && !waitForExit(0ms); }

  /// Its exit status once it exits within `timeout`; -1 when a signal ended it.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    if (reaped_) return status_;
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
};

class ParlowenProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHermeticGit();
    project = work.path() / "shop";
    makeRepo(project);
    PersistedState state;
    state.repos.push_back(Repo{project.string(), "shop", 0});
    state.save(support() / "state.json");
    // The project's tab is active, and What's New was seen, so nothing
    // covers the window.
    Json::Value defaults = Json::Value::object();
    defaults["activeRepoRoot"] = project.string();
    defaults["seenVersion"] = ReleaseNotes::current();
    writeFile(work.path() / "config" / "Parlowen" / "defaults.json", defaults.dump());
  }

  void TearDown() override {
    apps.clear();
    // The host and the sessions outlive the app on purpose; the test ends them.
    for (pid_t pid : ours()) ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return ours().empty(); }, 10s)) << "processes left: " << ours().size();
    for (pid_t pid : ours()) ::kill(pid, SIGKILL);
  }

  std::filesystem::path support() const { return work.path() / "support"; }

  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view item(*entry);
      if (item.starts_with("HOME=") || item.starts_with("XDG_CONFIG_HOME=") || item.starts_with("XDG_DATA_HOME=") ||
          item.starts_with("VIZARIZE_VOVORUD_EZU=")) {
        continue;
      }
      env.emplace_back(item);
    }
    env.push_back("HOME=" + home.path().string());
    env.push_back("XDG_CONFIG_HOME=" + (work.path() / "config").string());
    env.push_back("XDG_DATA_HOME=" + (work.path() / "data").string());
    env.push_back("VIZARIZE_VOVORUD_EZU=" + support().string());
    return env;
  }

  AppProcess& startApp() { return *apps.emplace_back(std::make_unique<AppProcess>(environment())); }

  /// Every process started for this test: the app, the host and the
  /// sessions all carry the temporary home or support folder.
  std::vector<pid_t> ours() const {
    std::vector<pid_t> found;
    const std::string homeEntry = "HOME=" + home.path().string();
    const std::string supportEntry = "VIZARIZE_VOVORUD_EZU=" + support().string();
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = process.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(process.path() / "environ", std::ios::binary);
      std::string entry;
      while (std::getline(in, entry, '\0')) {
        if (entry == homeEntry || entry == supportEntry) {
          found.push_back(std::stoi(name));
          break;
        }
      }
    }
    return found;
  }

  /// The X window of the main window "Parlowen", once it shows.
  std::string mainWindowId() {
    const std::string ids = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Parlowen$"});
    std::istringstream lines(ids);
    std::string first;
    std::getline(lines, first);
    return first;
  }

  void keys(const std::string& window, const std::string& pressed) {
    xdotool({"windowfocus", "--sync", window, "key", "--delay", "30", pressed});
  }

  void typeLine(const std::string& window, const std::string& text) {
    xdotool({"windowfocus", "--sync", window, "type", "--delay", "20", text});
    xdotool({"key", "Return"});
  }

  /// The saved sessions, as the app wrote them.
  std::vector<SessionRecord> savedSessions() const { return PersistedState::load(support() / "state.json").state.sessions; }

  /// Stand-in sessions that keep a status file now, by pid.
  std::vector<pid_t> agentPids() const {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(home.sessionsDir(), error)) {
      pids.push_back(std::stoi(file.path().stem().string()));
    }
    return pids;
  }

  /// The prompts of the session's transcript, in order.
  std::vector<std::string> prompts(const Uuid& id) const {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator(home.projectsDir(), error)) {
      std::istringstream lines(readFile(folder.path() / (id.lower() + ".jsonl")));
      std::string line;
      while (std::getline(lines, line)) {
        const Json::Value record = Json::Value::parse(line, nullptr, false);
        if (record.is_object() && record.value("type", "") == "user" && record["message"]["content"].is_string()) {
          found.push_back(record["message"]["content"].get<std::string>());
        }
      }
    }
    return found;
  }

  /// Starts a session with Ctrl+Shift+N in the app's window and waits for
  /// the stand-in to run in it.
  std::optional<SessionRecord> startSessionWithKeys(const std::string& window) {
    keys(window, "ctrl+shift+n");
    if (!waitUntil([&] { return savedSessions().size() == 1 && agentPids().size() == 1; })) return std::nullopt;
    // The stand-in runs; give the new terminal a moment to take the focus.
    std::this_thread::sleep_for(700ms);
    return savedSessions().front();
  }

  TempDir work;
  AgentHome home;
  std::filesystem::path project;
  std::vector<std::unique_ptr<AppProcess>> apps;
};

TEST_F(ParlowenProgramTest, CtrlShiftNStartsASessionThatTakesTypedPromptsAndASecondStartExits) {
  AppProcess& app = startApp();
  const std::string window = mainWindowId();
  ASSERT_FALSE(window.empty()) << "the main window opened";
  saveScreenScreenshot("program-first-window");

  const std::optional<SessionRecord> started = startSessionWithKeys(window);
  ASSERT_TRUE(started) << "a session started in the host";
  const SessionRecord& session = *started;
  EXPECT_EQ(session.repoRoot, project.string());
  EXPECT_FALSE(session.isTerminal());
  typeLine(window, "hello there");
  ASSERT_TRUE(waitUntil([&] { return !prompts(session.id).empty(); })) << "the typed prompt reached the stand-in";
  EXPECT_EQ(prompts(session.id), std::vector<std::string>{"hello there"}) << "the shortcut sent the session nothing";
  std::this_thread::sleep_for(500ms);
  saveScreenScreenshot("program-session");

  keys(window, "ctrl+shift+d");
  std::this_thread::sleep_for(500ms);
  saveScreenScreenshot("program-drafts");
  keys(window, "Escape");

  AppProcess& second = startApp();
  EXPECT_EQ(second.waitForExit(15s), std::optional<int>(0)) << "a second start hands over and exits";
  EXPECT_TRUE(app.running());

  // Ctrl+Shift+N with the terminal focused starts another session and
  // leaves nothing in the first one's input.
  keys(window, "ctrl+shift+n");
  ASSERT_TRUE(waitUntil([&] { return savedSessions().size() == 2 && agentPids().size() == 2; }));
  std::this_thread::sleep_for(700ms);

  // Archiving from the keyboard ends the selected, newer session and keeps
  // its record.
  keys(window, "ctrl+shift+w");
  EXPECT_TRUE(waitUntil([&] { return agentPids().size() == 1; })) << "the session ended";
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<SessionRecord> sessions = savedSessions();
    return std::count_if(sessions.begin(), sessions.end(), [](const SessionRecord& r) { return r.isArchived(); }) == 1;
  }));
  std::this_thread::sleep_for(500ms);
  saveScreenScreenshot("program-archived");

  // Back in the first session (its row is the list's first), a new line
  // arrives alone.
  xdotool({"mousemove", "--window", window, "90", "186", "click", "1"});
  std::this_thread::sleep_for(700ms);
  typeLine(window, "after");
  EXPECT_TRUE(waitUntil([&] { return prompts(session.id).size() == 2; }));
  EXPECT_EQ(prompts(session.id), (std::vector<std::string>{"hello there", "after"}));
}

TEST_F(ParlowenProgramTest, QuittingLeavesTheHostAndSessionsAndARestartShowsThemAgain) {
  AppProcess& first = startApp();
  const std::string window = mainWindowId();
  ASSERT_FALSE(window.empty());
  const std::optional<SessionRecord> started = startSessionWithKeys(window);
  ASSERT_TRUE(started);
  const SessionRecord& session = *started;
  typeLine(window, "remember me");
  ASSERT_TRUE(waitUntil([&] { return !prompts(session.id).empty(); }));
  const std::vector<pid_t> agents = agentPids();
  ASSERT_EQ(agents.size(), 1u);

  keys(window, "ctrl+shift+q");
  EXPECT_EQ(first.waitForExit(15s), std::optional<int>(0)) << "closing the last window quits";
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(alive(agents.front())) << "the session runs on in the host";
  EXPECT_NE(savedSessions().front().state, SessionState::exited) << "quitting does not end the session";

  startApp();
  const std::string again = mainWindowId();
  ASSERT_FALSE(again.empty());
  // The restarted app adopts the running session; with it selected the
  // terminal shows the replayed screen.
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<SessionRecord> sessions = savedSessions();
    return sessions.size() == 1 && sessions.front().id == session.id;
  }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_NE(savedSessions().front().state, SessionState::exited);
  typeLine(again, "still here");
  EXPECT_TRUE(waitUntil([&] { return prompts(session.id).size() == 2; })) << "the same session takes input";
  EXPECT_EQ(prompts(session.id), (std::vector<std::string>{"remember me", "still here"}));
  saveScreenScreenshot("program-restarted");
}

TEST(ParlowenDesktopEntry, StartsTheBuiltProgramAndAfterAnInstallTheInstalledOne) {
  const std::filesystem::path build = std::filesystem::path(PARLOWEN_BIN_DIR).parent_path();
  const std::string file = std::string("applications/") + PARLOWEN_APP_ID + ".desktop";
  const std::string built = readFile(build / "share" / file);
  EXPECT_NE(built.find("\nExec=" + (build / "bin" / "Parlowen").string() + "\n"), std::string::npos) << built;
  EXPECT_NE(built.find(std::string("\nIcon=") + PARLOWEN_APP_ID + "\n"), std::string::npos) << built;
  EXPECT_TRUE(std::filesystem::exists(build / "share" / "icons" / "hicolor" / "scalable" / "apps" /
                                      (std::string(PARLOWEN_APP_ID) + ".svg")));

  TempDir prefix;
  const ProcessResult install =
      runProcess({"/usr/bin/cmake", "--install", build.string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  const std::string installed = readFile(prefix.path() / "share" / file);
  EXPECT_NE(installed.find("\nExec=" + (prefix.path() / "bin" / "Parlowen").string() + "\n"), std::string::npos)
      << installed;
  EXPECT_TRUE(std::filesystem::exists(prefix.path() / "bin" / "Parlowen"));
}

}  // namespace
