// Test label: app
// The Parlowen program itself, as a user starts it: its own process on this
// test's display and D-Bus session, a fresh home whose login shell finds the
// agent stand-in, a git project as the active tab, and the real session host
// it launches. Keys go in through the X server.

#include "AgentHome.h"
#include "AppRun.h"
#include "GitRepo.h"
#include "GuiHarness.h"
#include "HostProcess.h"
#include "KnownNoise.h"
#include "ProjectState.h"
#include "RunProcess.h"
#include "Spans.h"
#include "StallingFolder.h"
#include "TempDir.h"
#include "Waits.h"
#include "X11Window.h"
#include "XdoTool.h"

#include "Model/ReleaseNotes.h"
#include "base/Json.h"
#include "base/Spawn.h"
#include "records/PersistedState.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The main window's title: "Parlowen", with the count of sessions that need
// the user in brackets while there are any.
constexpr const char* mainTitle = "^Parlowen( \\([0-9]+\\))?$";

class ParlowenProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = work.path() / "shop";
    saveOneProjectState(project, support() / "state.json");
    activate(project);
  }

  /// The project's tab is active, and What's New was seen, so nothing
  /// covers the window.
  void activate(const std::filesystem::path& root) {
    Json::Value defaults = Json::Value::object();
    defaults["activeRepoRoot"] = root.string();
    defaults["seenVersion"] = ReleaseNotes::current();
    writeFile(work.path() / "config" / "Parlowen" / "defaults.json", defaults.dump());
  }

  /// `root`, a folder outside git, is the only project, and the active one.
  void useProject(const std::filesystem::path& root) {
    project = root;
    PersistedState state;
    state.repos.push_back(Repo{root.string(), root.filename().string(), 0});
    state.save(support() / "state.json");
    activate(root);
  }

  /// The session host among our processes.
  std::optional<pid_t> hostPid() const {
    for (pid_t pid : ours()) {
      std::error_code error;
      const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (program.filename() == "parlowen-host") return pid;
    }
    return std::nullopt;
  }

  void TearDown() override {
    apps.clear();
    // The host and the sessions outlive the app on purpose; the test ends them.
    for (pid_t pid : ours()) ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return ours().empty(); }, 30s)) << "processes left: " << ours().size();
    for (pid_t pid : ours()) ::kill(pid, SIGKILL);
    // A warning or critical the app logged is a fault, as in the widget tests.
    EXPECT_EQ(KnownNoise::faultsIn(readFile(appErrors())), std::vector<std::string>{});
  }

  std::filesystem::path support() const { return work.path() / "support"; }

  AppRun::Folders folders() const { return {home.path(), work.path() / "config", work.path() / "data", support()}; }

  /// Every run of the app writes its standard error here.
  std::filesystem::path appErrors() const { return work.path() / "app-errors.txt"; }

  AppRun::Process& startApp() {
    return *apps.emplace_back(std::make_unique<AppRun::Process>(folders(), std::vector<std::string>{}, appErrors()));
  }

  /// Every process started for this test: the app, the host and the
  /// sessions all carry the temporary home or support folder.
  std::vector<pid_t> ours() const { return folders().processes(); }

  /// The X window of `app`'s main window, once it shows.
  std::string mainWindowId(const AppRun::Process& app) {
    std::vector<std::string> found;
    waitUntil([&] { return !(found = windowsOf(app.pid(), mainTitle)).empty(); }, 60s);
    return found.empty() ? std::string() : found.front();
  }

  /// Whether the window's right pane shows a terminal: its lower part is
  /// the terminal's blank white, where the empty state is grey.
  static bool terminalShown(const std::string& window) {
    const Geometry at = geometryOf(window);
    int width = 0, height = 0;
    const std::vector<unsigned char> pixels = screenPixels(width, height);
    if (pixels.empty() || at.width < 800 || at.height < 300) return false;
    for (int y = at.y + at.height - 120; y < at.y + at.height - 60; y += 4) {
      for (int x = at.x + at.width / 2; x < at.x + at.width - 40; x += 4) {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        if (pixel[0] != 0xff || pixel[1] != 0xff || pixel[2] != 0xff) return false;
      }
    }
    return true;
  }

  /// Whether the window has drawn on screen: an X window not yet drawn into
  /// shows the server's black, a drawn one the theme's light colours.
  static bool drawn(const std::string& window) {
    const Geometry at = geometryOf(window);
    if (at.width < 100 || at.height < 100) return false;
    const std::vector<unsigned char> pixels = screenArea(at.x, at.y, at.width, at.height);
    std::size_t lit = 0;
    for (std::size_t at4 = 0; at4 + 3 < pixels.size(); at4 += 4) {
      if (pixels[at4] > 0x80 && pixels[at4 + 1] > 0x80 && pixels[at4 + 2] > 0x80) ++lit;
    }
    return !pixels.empty() && lit > pixels.size() / 4 / 2;
  }

  /// The lines of text in the middle of the window's right pane, top to
  /// bottom, each as the window's row at its middle: the empty state shows
  /// three (its title, its buttons' labels, the shortcuts hint), a terminal
  /// that cannot be shown more (its heading, what to do, the reason).
  static std::vector<int> paneTextLines(const std::string& window) {
    const Geometry at = geometryOf(window);
    const int left = at.width * 45 / 100, top = at.height * 40 / 100;
    const int width = at.width * 36 / 100, height = at.height * 40 / 100;
    const std::vector<unsigned char> pixels = screenArea(at.x + left, at.y + top, width, height);
    std::vector<int> lines;
    if (pixels.size() < static_cast<std::size_t>(width) * height * 4) return lines;
    int start = -1;
    for (int y = 0; y <= height; ++y) {
      bool text = false;
      for (int x = 0; y < height && x < width && !text; ++x) {
        const unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        text = pixel[0] < 0xa0 && pixel[1] < 0xa0 && pixel[2] < 0xa0;
      }
      if (text && start < 0) start = y;
      if (!text && start >= 0) {
        lines.push_back(top + (start + y) / 2);
        start = -1;
      }
    }
    return lines;
  }

  /// Waits for the selected session's terminal and clicks into it, so typed
  /// keys go there rather than wherever the focus was a moment before.
  bool focusTerminal(const std::string& window) {
    if (!waitUntil([&] { return terminalShown(window); }, 60s)) return false;
    const Geometry at = geometryOf(window);
    xdotool({"mousemove", "--window", window, std::to_string(at.width * 3 / 4), std::to_string(at.height - 90), "click",
             "1"});
    return true;
  }

  /// The selected session, as the app last saved it in its defaults.
  std::string selectedId() const {
    const Json::Value defaults =
        Json::Value::parse(readFile(work.path() / "config" / "Parlowen" / "defaults.json"), nullptr, false);
    return defaults.is_object() ? defaults.value("selectedSessionId", "") : "";
  }

  using Seconds = std::chrono::duration<double>;

  /// Where the drafts panel opens in the window at `at`: the upper right
  /// of the terminal, blank before (a terminal's cursor blinks at its left).
  static std::vector<unsigned char> panelArea(const Geometry& at) {
    const int left = at.x + at.width * 2 / 3;
    return screenArea(left, at.y + 130, at.x + at.width * 19 / 20 - left, 200);
  }

  /// How long the window took to draw the drafts panel once Ctrl+Shift+D
  /// had reached the X server; none if it never did. Timed from then, as
  /// starting xdotool alone can take a second on a busy machine.
  std::optional<Seconds> draftsPanelAnswer(const std::string& window) {
    const Geometry at = geometryOf(window);
    closedPanel_ = panelArea(at);
    keys(window, "ctrl+shift+d");
    const auto delivered = std::chrono::steady_clock::now();
    if (!waitUntil([&] { return panelArea(at) != closedPanel_; }, 30s)) return std::nullopt;
    return std::chrono::steady_clock::now() - delivered;
  }

  // Starts a first terminal, so the host is there and later starts go out
  // at once, and times the drafts panel's answer while nothing waits.
  std::optional<Seconds> firstTerminalAndCalmAnswer(const std::string& window) {
    keys(window, "ctrl+shift+t");
    if (!waitUntil([&] { return savedSessions().size() == 1; }, 60s) || !focusTerminal(window)) return std::nullopt;
    const std::optional<Seconds> answer = draftsPanelAnswer(window);
    if (!answer || !closeDraftsPanel(window)) return std::nullopt;
    return answer;
  }

  /// Closes the drafts panel with Escape and waits until its area is as
  /// it was before the panel opened.
  bool closeDraftsPanel(const std::string& window) {
    const Geometry at = geometryOf(window);
    keys(window, "Escape");
    return waitUntil([&] { return panelArea(at) == closedPanel_; }, 30s);
  }

  /// How long an answer may take when the same key took `before` on this
  /// machine a moment earlier: two seconds more on an idle machine, and in
  /// proportion more on a busy one, where everything the window does is
  /// slower alike.
  static Seconds answerBound(Seconds before) { return 2 * before + 2s; }

  void keys(const std::string& window, const std::string& pressed) {
    xdotool({"windowfocus", "--sync", window, "key", "--delay", xdotoolDelay(betweenKeys), pressed});
  }

  void typeLine(const std::string& window, const std::string& text) {
    xdotool({"windowfocus", "--sync", window, "type", "--delay", xdotoolDelay(betweenTypedCharacters), text});
    xdotool({"key", "Return"});
  }

  /// The login shell finds no agent CLI: a new session ends at once.
  void withoutAgentCli() {
    writeFile(home.path() / ".profile", "");
    writeFile(home.path() / ".zprofile", "");
  }

  /// The one saved session, once it has ended; none if it never did.
  std::optional<SessionRecord> theOneSessionEnded() const {
    std::vector<SessionRecord> sessions;
    const bool ended = waitUntil(
        [&] {
          sessions = savedSessions();
          return sessions.size() == 1 && sessions.front().state == SessionState::exited;
        },
        std::chrono::seconds(60));
    return ended ? std::optional<SessionRecord>(sessions.front()) : std::nullopt;
  }

  /// The saved sessions, as the app wrote them.
  std::vector<SessionRecord> savedSessions() const {
    return PersistedState::load(support() / "state.json").state.sessions;
  }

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

  /// Starts a session with Ctrl+Shift+N in the app's window, waits for the
  /// stand-in to run in it and its terminal to take the keys.
  std::optional<SessionRecord> startSessionWithKeys(const std::string& window) {
    const std::size_t before = savedSessions().size();
    keys(window, "ctrl+shift+n");
    std::optional<SessionRecord> started;
    if (!waitUntil(
            [&] {
              const std::vector<SessionRecord> sessions = savedSessions();
              if (sessions.size() != before + 1 || agentPids().size() != before + 1) return false;
              started = sessions.back();
              return selectedId() == started->id.upper();
            },
            60s)) {
      return std::nullopt;
    }
    if (!focusTerminal(window)) return std::nullopt;
    return started;
  }

  /// Selects the list's first session by a click on its row, and waits
  /// until the app has it selected and its terminal takes the keys.
  bool selectFirstRow(const std::string& window, const Uuid& id) {
    xdotool({"mousemove", "--window", window, "90", "186", "click", "1"});
    return waitUntil([&] { return selectedId() == id.upper(); }, 60s) && focusTerminal(window);
  }

  /// Saves the screen once `action`'s change shows and has stopped
  /// changing, so the picture shows what it brought about. A focused
  /// terminal's blinking cursor never stops; it gets a few seconds.
  void screenshotAfter(const std::function<void()>& action, const std::string& name) {
    int width = 0, height = 0;
    std::vector<unsigned char> last = screenPixels(width, height);
    action();
    waitUntil([&] { return screenPixels(width, height) != last; }, 10s);
    // Far longer than between two frames of a change still being drawn.
    constexpr auto stillFor = 300ms;
    waitUntil(
        [&] {
          std::this_thread::sleep_for(stillFor);
          std::vector<unsigned char> now = screenPixels(width, height);
          const bool still = now == last;
          last = std::move(now);
          return still;
        },
        3s);
    saveScreenScreenshot(name);
  }

  TempDir work;
  AgentHome home;
  std::filesystem::path project;
  /// A project folder that can stall; unmounted once the processes that
  /// may stand in it have ended.
  std::optional<StallingFolder> stalling;
  std::vector<std::unique_ptr<AppRun::Process>> apps;
  /// The drafts panel's area before it last opened.
  std::vector<unsigned char> closedPanel_;
};

TEST_F(ParlowenProgramTest, CtrlShiftNStartsASessionThatTakesTypedPromptsAndASecondStartExits) {
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty()) << "the main window opened";
  saveScreenScreenshot("program-first-window");

  const std::optional<SessionRecord> started = startSessionWithKeys(window);
  ASSERT_TRUE(started) << "a session started in the host";
  const SessionRecord& session = *started;
  EXPECT_EQ(session.repoRoot, project.string());
  EXPECT_FALSE(session.isTerminal());
  screenshotAfter([&] { typeLine(window, "hello there"); }, "program-session");
  ASSERT_TRUE(waitUntil([&] { return !prompts(session.id).empty(); }, 60s)) << "the typed prompt reached the stand-in";
  EXPECT_EQ(prompts(session.id), std::vector<std::string>{"hello there"}) << "the shortcut sent the session nothing";

  screenshotAfter([&] { keys(window, "ctrl+shift+d"); }, "program-drafts");
  keys(window, "Escape");

  AppRun::Process& second = startApp();
  EXPECT_EQ(second.waitForExit(60s), std::optional<int>(0)) << "a second start hands over and exits";
  EXPECT_TRUE(app.running());

  // Ctrl+Shift+N with the terminal focused starts another session and
  // leaves nothing in the first one's input.
  ASSERT_TRUE(focusTerminal(window));
  const std::optional<SessionRecord> newer = startSessionWithKeys(window);
  ASSERT_TRUE(newer) << "a second session started";

  // Archiving from the keyboard ends the selected, newer session and keeps
  // its record.
  screenshotAfter([&] { keys(window, "ctrl+shift+w"); }, "program-archived");
  EXPECT_TRUE(waitUntil([&] { return agentPids().size() == 1; }, 60s)) << "the session ended";
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::vector<SessionRecord> sessions = savedSessions();
        return std::count_if(sessions.begin(), sessions.end(),
                             [&](const SessionRecord& r) { return r.isArchived() && r.id == newer->id; }) == 1;
      },
      60s));

  // Back in the first session (its row is the list's first), a new line
  // arrives alone.
  ASSERT_TRUE(selectFirstRow(window, session.id));
  typeLine(window, "after");
  EXPECT_TRUE(waitUntil([&] { return prompts(session.id).size() == 2; }, 60s));
  EXPECT_EQ(prompts(session.id), (std::vector<std::string>{"hello there", "after"}));
}

// What's New opens once after an update, in front of the window. A second
// start brings the window forward over whatever covers it, and the sheet
// comes forward with it: on a display that stacks by the last raise (here,
// no window manager at all) the window covered its own sheet.
TEST_F(ParlowenProgramTest, WhatsNewStaysInFrontWhenASecondStartBringsTheWindowForward) {
  Json::Value defaults = Json::Value::object();
  defaults["activeRepoRoot"] = project.string();
  writeFile(work.path() / "config" / "Parlowen" / "defaults.json", defaults.dump());
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  std::vector<std::string> sheets;
  ASSERT_TRUE(waitUntil([&] { return !(sheets = windowsOf(app.pid(), "^What's New in Parlowen$")).empty(); }, 60s));
  const auto isAbove = [](unsigned long upper, unsigned long lower) {
    const std::vector<unsigned long> order = stackedWindows();
    const auto upperAt = std::find(order.begin(), order.end(), upper);
    const auto lowerAt = std::find(order.begin(), order.end(), lower);
    return upperAt != order.end() && lowerAt != order.end() && upperAt > lowerAt;
  };
  const unsigned long main = std::stoul(window), sheet = std::stoul(sheets.front());
  EXPECT_TRUE(waitUntil([&] { return isAbove(sheet, main); }, 10s)) << "What's New opens in front of the window";

  // Another program's window covers both.
  Gtk::Window other;
  other.set_default_size(1600, 1200);
  showAndWait(other);
  const unsigned long cover = x11WindowOf(GTK_WIDGET(other.gobj()));
  ASSERT_TRUE(waitUntil([&] { return isAbove(cover, sheet) && isAbove(cover, main); }, 10s));
  AppRun::Process& second = startApp();
  EXPECT_EQ(second.waitForExit(60s), std::optional<int>(0)) << "a second start hands over and exits";
  ASSERT_TRUE(waitUntil([&] { return isAbove(main, cover); }, 30s)) << "the window came forward";
  EXPECT_TRUE(waitUntil([&] { return isAbove(sheet, main); }, 10s)) << "and its sheet in front of it";
  screenshotAfter([] {}, "program-whats-new-in-front");
}

TEST_F(ParlowenProgramTest, QuittingLeavesTheHostAndSessionsAndARestartShowsThemAgain) {
  AppRun::Process& first = startApp();
  const std::string window = mainWindowId(first);
  ASSERT_FALSE(window.empty());
  const std::optional<SessionRecord> started = startSessionWithKeys(window);
  ASSERT_TRUE(started);
  const SessionRecord& session = *started;
  typeLine(window, "remember me");
  ASSERT_TRUE(waitUntil([&] { return !prompts(session.id).empty(); }, 60s));
  const std::vector<pid_t> agents = agentPids();
  ASSERT_EQ(agents.size(), 1u);

  keys(window, "ctrl+shift+q");
  EXPECT_EQ(first.waitForExit(60s), std::optional<int>(0)) << "closing the last window quits";
  EXPECT_FALSE(waitUntil([&] { return !alive(agents.front()); }, 2s)) << "the session runs on in the host";
  EXPECT_NE(savedSessions().front().state, SessionState::exited) << "quitting does not end the session";

  AppRun::Process& restarted = startApp();
  const std::string again = mainWindowId(restarted);
  ASSERT_FALSE(again.empty());
  // The restarted app adopts the running session; with it selected the
  // terminal shows the replayed screen and takes input.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::vector<SessionRecord> sessions = savedSessions();
        return sessions.size() == 1 && sessions.front().id == session.id;
      },
      60s));
  ASSERT_TRUE(selectFirstRow(again, session.id));
  EXPECT_NE(savedSessions().front().state, SessionState::exited);
  typeLine(again, "still here");
  EXPECT_TRUE(waitUntil([&] { return prompts(session.id).size() == 2; }, 60s)) << "the same session takes input";
  EXPECT_EQ(prompts(session.id), (std::vector<std::string>{"remember me", "still here"}));
  saveScreenScreenshot("program-restarted");
}

// The updater's libraries (libcurl, libarchive and the TLS, Kerberos and
// LDAP libraries they bring, and libsodium, which checks a package's
// signature) cost every start before its window when linked; they are
// opened only when an update is looked for, unpacked or checked. Base64 is
// the app's own, not OpenSSL's.
TEST_F(ParlowenProgramTest, StartsWithoutTheUpdatersLibrariesWhileNoUpdateIsLookedFor) {
  Json::Value defaults = Json::Value::parse(readFile(work.path() / "config" / "Parlowen" / "defaults.json"));
  defaults["checkForUpdates"] = false;
  writeFile(work.path() / "config" / "Parlowen" / "defaults.json", defaults.dump());
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  // Linked to the host too: everything a start does has run.
  ASSERT_TRUE(waitUntil([&] { return hostPid().has_value(); }, 60s));
  const std::filesystem::path mapsFile = "/proc/" + std::to_string(app.pid()) + "/maps";
  const std::string maps = readFile(mapsFile);
  ASSERT_NE(maps.find("libgtk-4"), std::string::npos) << "the process's maps were read";
  // The terminal's library and what it brings wait for the first terminal.
  for (const char* library :
       {"libcurl", "libarchive", "libldap", "libkrb5", "libvte", "libgnutls", "libsodium", "libcrypto"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
  }
  keys(window, "ctrl+shift+t");
  EXPECT_TRUE(waitUntil([&] { return readFile(mapsFile).find("libvte") != std::string::npos; }, 60s))
      << "the first terminal opened no terminal library";
}

// How far an X window's icon (_NET_WM_ICON: width, height, then ARGB
// pixels) is from the app's installed SVG drawn at its size, as the
// desktop's launchers draw it: the mean difference of a channel, 0 to 255.
double differenceFromTheAppsIcon(const std::vector<unsigned long>& icon) {
  if (icon.size() < 2) return 255;
  const int width = static_cast<int>(icon[0]), height = static_cast<int>(icon[1]);
  if (width <= 0 || height <= 0 || icon.size() != 2 + static_cast<std::size_t>(width) * height) return 255;
  const std::filesystem::path svg = std::filesystem::path(PARLOWEN_BIN_DIR).parent_path() / "share" / "icons" /
                                    "hicolor" / "scalable" / "apps" / (std::string(PARLOWEN_APP_ID) + ".svg");
  GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_size(svg.c_str(), width, height, nullptr);
  if (drawn == nullptr) return 255;
  double difference = 255;
  if (gdk_pixbuf_get_n_channels(drawn) == 4 && gdk_pixbuf_get_width(drawn) == width &&
      gdk_pixbuf_get_height(drawn) == height) {
    const unsigned char* rows = gdk_pixbuf_get_pixels(drawn);
    const int stride = gdk_pixbuf_get_rowstride(drawn);
    double sum = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long argb = icon[2 + static_cast<std::size_t>(y) * width + x];
        const unsigned char* rgba = rows + y * stride + x * 4;
        const int shown[] = {int(argb >> 16 & 0xff), int(argb >> 8 & 0xff), int(argb & 0xff), int(argb >> 24 & 0xff)};
        for (int channel = 0; channel < 4; ++channel) sum += std::abs(shown[channel] - rgba[channel]);
      }
    }
    difference = sum / (width * height * 4);
  }
  g_object_unref(drawn);
  return difference;
}

// The windows' icon, drawn from its SVG, is given to the desktop (X11's
// _NET_WM_ICON) once the main window's first frame is on screen, which does
// not show it. It is the app's own icon, found among the program's
// resources: no folder is added to the icon theme for it. Settings, asked
// for at once, may open before that or after: it has the icon either way.
TEST_F(ParlowenProgramTest, TheWindowsGiveTheDesktopTheAppsOwnIconOnceTheFirstFrameIsShown) {
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  keys(window, "ctrl+comma");
  std::vector<std::string> settings;
  ASSERT_TRUE(waitUntil([&] { return !(settings = windowsOf(app.pid(), "^Settings$")).empty(); }, 60s));
  for (const std::string& shown : {window, settings.front()}) {
    std::vector<unsigned long> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = cardinalProperty(std::stoul(shown), "_NET_WM_ICON")).size() > 2; }, 60s))
        << "window " << shown << " has no icon";
    // The theme's stand-in for a missing icon differs in most of its pixels.
    EXPECT_LT(differenceFromTheAppsIcon(icon), 4.0) << "window " << shown << "'s icon is not the app's";
  }
}

// Ended as its window first shows (the desktop session ending at a start),
// with the work left for after the first frame (the host's link, the
// content's session side, the windows' icon) not yet run or under way: it
// ends at once and cleanly, with no warning (TearDown reads its errors),
// and the next start opens its window.
TEST_F(ParlowenProgramTest, EndedAsItsWindowFirstShowsItEndsCleanlyAndStartsAgain) {
  AppRun::Process& first = startApp();
  ASSERT_FALSE(mainWindowId(first).empty());
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.waitForExit(60s), std::optional<int>(0));
  AppRun::Process& again = startApp();
  const std::string window = mainWindowId(again);
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(waitUntil([&] { return drawn(window); }, 60s)) << "the window drew";
}

TEST_F(ParlowenProgramTest, TheWindowStartsInTheSizeItWasLeftInAtQuit) {
  AppRun::Process& first = startApp();
  const std::string window = mainWindowId(first);
  ASSERT_FALSE(window.empty());
  xdotool({"windowsize", window, "1390", "860"});
  ASSERT_TRUE(waitUntil(
      [&] {
        const Geometry at = geometryOf(window);
        return at.width == 1390 && at.height == 860;
      },
      10s));
  const std::filesystem::path defaults = work.path() / "config" / "Parlowen" / "defaults.json";
  keys(window, "ctrl+shift+q");
  EXPECT_EQ(first.waitForExit(60s), std::optional<int>(0));
  const Json::Value saved = Json::Value::parse(readFile(defaults), nullptr, false);
  EXPECT_EQ(saved.value("mainWindowWidth", 0), 1390) << readFile(defaults);

  AppRun::Process& restarted = startApp();
  const std::string again = mainWindowId(restarted);
  ASSERT_FALSE(again.empty());
  Geometry at;
  EXPECT_TRUE(waitUntil(
      [&] {
        at = geometryOf(again);
        return at.width == 1390 && at.height == 860;
      },
      10s))
      << "started at " << at.width << "x" << at.height;
}

TEST_F(ParlowenProgramTest, AMillionCharacterTitleIsCutAndTheWindowKeepsAnswering) {
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  const std::optional<SessionRecord> started = startSessionWithKeys(window);
  ASSERT_TRUE(started);
  const Uuid id = started->id;
  typeLine(window, "hello there");
  ASSERT_TRUE(waitUntil([&] { return !prompts(id).empty(); }, 60s));
  const std::optional<Seconds> before = draftsPanelAnswer(window);
  ASSERT_TRUE(before) << "the drafts panel opened before the title came";
  ASSERT_TRUE(closeDraftsPanel(window));

  // The agent names the conversation with a title of a million characters.
  std::optional<std::filesystem::path> transcript;
  for (const auto& folder : std::filesystem::directory_iterator(home.projectsDir()))
    if (std::filesystem::exists(folder.path() / (id.lower() + ".jsonl")))
      transcript = folder.path() / (id.lower() + ".jsonl");
  ASSERT_TRUE(transcript);
  const std::string title = "A very long title " + std::string(1000000, 'x');
  std::ofstream(*transcript, std::ios::app) << R"({"type":"custom-title","customTitle":")" << title << "\"}\n";

  const std::string cut = title.substr(0, 200);
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::vector<SessionRecord> sessions = savedSessions();
        return !sessions.empty() && sessions.front().name == cut;
      },
      60s))
      << "the title was taken, cut to 200 characters";
  EXPECT_LT(std::filesystem::file_size(support() / "state.json"), 64u * 1024) << "the state file holds the cut title";

  // The window answers at once: the drafts panel opens within two seconds
  // beyond what it took before the title came.
  const std::optional<Seconds> answer = draftsPanelAnswer(window);
  ASSERT_TRUE(answer) << "the drafts panel opened";
  EXPECT_LT(*answer, answerBound(*before)) << "the window took long to answer";
  saveScreenScreenshot("program-long-title");
  keys(window, "Escape");
}

// git waits on the project (its HEAD is a FIFO): a new terminal there starts
// at once, the window keeps answering, and the session stays filed under the
// project once git answers.
TEST_F(ParlowenProgramTest, ANewTerminalWhereGitHangsStartsAtOnceAndTheWindowKeepsAnswering) {
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  const std::optional<Seconds> before = firstTerminalAndCalmAnswer(window);
  ASSERT_TRUE(before) << "a first terminal started and the drafts panel opened before git hung";
  HangingRepo hanging(project);
  keys(window, "ctrl+shift+t");
  const std::optional<Seconds> answer = draftsPanelAnswer(window);
  ASSERT_TRUE(answer) << "the drafts panel opened";
  EXPECT_LT(*answer, answerBound(*before)) << "the window froze while git waited";
  ASSERT_TRUE(waitUntil([&] { return savedSessions().size() == 2; }, 60s)) << "the terminal started";
  screenshotAfter([] {}, "program-hanging-git");
  keys(window, "Escape");

  hanging.release();
  const SessionRecord session = savedSessions().back();
  EXPECT_EQ(session.repoRoot, project.string());
  EXPECT_EQ(session.worktreeLabel, "main");
  EXPECT_TRUE(session.isTerminal());
}

// The project's folder is on a mount that stops answering: a new terminal
// there leaves the window answering, and starts once the folder answers.
TEST_F(ParlowenProgramTest, ANewTerminalWhereTheFolderStallsLeavesTheWindowAnswering) {
  stalling.emplace(work.path() / "mounted");
  if (!stalling->available()) GTEST_SKIP() << stalling->problem();
  useProject(stalling->path());
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  const std::optional<Seconds> before = firstTerminalAndCalmAnswer(window);
  ASSERT_TRUE(before) << "a first terminal started and the drafts panel opened before the folder stalled";

  stalling->stall();
  // Code that waits on the folder would wait this long, not for ever.
  stalling->releaseAfter(30s);
  keys(window, "ctrl+shift+t");
  const std::optional<Seconds> answer = draftsPanelAnswer(window);
  ASSERT_TRUE(answer) << "the drafts panel opened";
  EXPECT_LT(*answer, answerBound(*before)) << "the window froze while the folder stalled";
  EXPECT_EQ(savedSessions().size(), 1u) << "the terminal waits for its folder";
  keys(window, "Escape");

  stalling->release();
  ASSERT_TRUE(waitUntil([&] { return savedSessions().size() == 2; }, 60s)) << "the terminal started";
  EXPECT_EQ(savedSessions().back().cwd, stalling->path().string());
}

// Fault: Shift+Ctrl+W pressed while the state file was still being read
// (the window showing no session) waited for the file and then archived the
// session restored as shown, which the user never saw. The file is read
// through a link into a folder that stops answering, so its read is held.
TEST_F(ParlowenProgramTest, ArchiveGivenWhileTheStateFileIsReadArchivesNothing) {
  stalling.emplace(work.path() / "mounted");
  if (!stalling->available()) GTEST_SKIP() << stalling->problem();
  PersistedState state;
  state.repos.push_back(Repo{project.string(), project.filename().string(), 0});
  const SessionRecord saved(Uuid::random(), project.string(), project.string(), "main", std::string("left off here"),
                            Uuid::random().lower(), false, SessionState::idle, std::nullopt, std::nullopt);
  state.sessions.push_back(saved);
  state.save(stalling->path() / "state.json");
  std::filesystem::remove(support() / "state.json");
  std::filesystem::create_symlink(stalling->path() / "state.json", support() / "state.json");
  Json::Value defaults = Json::Value::parse(readFile(work.path() / "config" / "Parlowen" / "defaults.json"));
  defaults["selectedSessionId"] = saved.id.upper();
  writeFile(work.path() / "config" / "Parlowen" / "defaults.json", defaults.dump());

  stalling->stall();
  stalling->releaseAfter(60s);
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  keys(window, "ctrl+shift+w");
  // Keys are taken in order: once Settings opens, the archive was given
  // while the read was held.
  keys(window, "ctrl+comma");
  ASSERT_TRUE(waitUntil([&] { return !windowsOf(app.pid(), "^Settings$").empty(); }, 60s));

  stalling->release();
  // A terminal started once the file is in: its save holds whatever came
  // of the archive before it.
  keys(window, "ctrl+shift+t");
  ASSERT_TRUE(waitUntil([&] { return savedSessions().size() == 2; }, 60s)) << "the terminal started";
  const std::vector<SessionRecord> sessions = savedSessions();
  EXPECT_EQ(sessions.front().id, saved.id);
  EXPECT_FALSE(sessions.front().isArchived()) << "archived a session the window never showed";
}

// The session host is stopped (a debugger, a process stuck in the kernel),
// its socket there and its queue full of earlier starts that gave up: the
// window shows and answers all along, and the saved sessions stay listed.
TEST_F(ParlowenProgramTest, AStoppedHostLeavesTheWindowAnswering) {
  {
    AppRun::Process& first = startApp();
    const std::string window = mainWindowId(first);
    ASSERT_FALSE(window.empty());
    keys(window, "ctrl+shift+t");
    ASSERT_TRUE(waitUntil([&] { return savedSessions().size() == 1; }, 60s));
    ASSERT_TRUE(focusTerminal(window));
  }
  const std::optional<Seconds> before = draftsPanelAnswer(mainWindowId(*apps.front()));
  ASSERT_TRUE(before) << "the drafts panel opened with the host answering";
  apps.clear();
  const std::optional<pid_t> host = hostPid();
  ASSERT_TRUE(host) << "the host outlives the app";
  ASSERT_EQ(::kill(*host, SIGSTOP), 0);
  const std::vector<UniqueFd> queued = fillListenQueue(support() / "host.sock");
  ASSERT_FALSE(queued.empty());
  // A connect that waits on the host would wait this long, not for ever.
  const ContinueLater goOn(*host, 40s);

  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  const std::optional<Seconds> answer = draftsPanelAnswer(window);
  ASSERT_TRUE(answer) << "the drafts panel opened";
  EXPECT_LT(*answer, answerBound(*before)) << "the window froze while the host was stopped";
  screenshotAfter([] {}, "program-stopped-host");
  keys(window, "Escape");
  ::kill(*host, SIGCONT);
}

// Without the agent CLI on the login shell's PATH a new session ends at once:
// its terminal says what was not found and where it comes from, and its row
// stays as an ended session to resume once it is installed.
TEST_F(ParlowenProgramTest, WithoutTheAgentCliANewSessionEndsWithItsNoticeAndStays) {
  withoutAgentCli();
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  keys(window, "ctrl+shift+n");
  const std::optional<SessionRecord> ended = theOneSessionEnded();
  ASSERT_TRUE(ended) << "the session ended and stayed";
  EXPECT_FALSE(ended->isArchived());
  EXPECT_TRUE(waitUntil([&] { return selectedId() == ended->id.upper(); }, 60s)) << "the row stays selected";
  screenshotAfter([] {}, "program-agent-missing");
}

// Fault: keys typed right after New Terminal, before its terminal was on
// screen, went to the control that had the keys meanwhile: at start the
// "+ Project" button, where a Space opened the project chooser. Now they wait
// for the new terminal and run in its shell, in order, also while the host
// the app launched is not linked yet. The keys go in as one quick burst, at
// once after the shortcut.
TEST_F(ParlowenProgramTest, KeysTypedAtOnceAfterNewTerminalAtStartRunInItsShell) {
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  // A Space first, then a word typed and taken back with BackSpace.
  xdotool({"windowfocus", "--sync", window, "key", "--delay", "0", "ctrl+shift+t"});
  xdotool({"type", "--delay", "0", " touch typed_$$ wrongX"});
  xdotool({"key", "--delay", "0", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  xdotool({"type", "--delay", "0", "after_$$"});
  xdotool({"key", "--delay", "0", "Return"});
  std::vector<SessionRecord> sessions;
  ASSERT_TRUE(waitUntil([&] { return (sessions = savedSessions()).size() == 1; }, 60s)) << "no terminal started";
  const auto madeFiles = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(project)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("typed_") || name.starts_with("after_") || name.starts_with("wrong")) names.insert(name);
    }
    return names;
  };
  EXPECT_TRUE(windowsOf(app.pid(), "^Add Project$").empty()) << "the project chooser opened";
  std::set<std::string> made;
  EXPECT_TRUE(waitUntil([&] { return (made = madeFiles()).size() >= 2; }, 30s)) << "the typed line did not run";
  ASSERT_EQ(made.size(), 2u);
  const std::string shell = made.begin()->substr(std::string("after_").size());
  EXPECT_EQ(made, (std::set<std::string>{"after_" + shell, "typed_" + shell}));
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.repos.size(), 1u) << "a project was added";
  EXPECT_EQ(savedSessions().size(), 1u);
}

// Keys typed at once after New Session while the start fails (no agent CLI)
// press nothing: the session ends with its notice and stays, no project is
// added and no chooser opens. And the app closed at once after a start,
// while it still holds keys for it, quits cleanly.
TEST_F(ParlowenProgramTest, KeysTypedWhileANewSessionFailsPressNothingAndClosingThenQuits) {
  withoutAgentCli();
  AppRun::Process& app = startApp();
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  xdotool({"windowfocus", "--sync", window, "key", "--delay", "0", "ctrl+shift+n"});
  xdotool({"type", "--delay", "0", " hello "});
  xdotool({"key", "--delay", "0", "Return", "space"});
  ASSERT_TRUE(theOneSessionEnded()) << "the session ended and stayed";
  EXPECT_TRUE(windowsOf(app.pid(), "^Add Project$").empty()) << "the project chooser opened";
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.repos.size(), 1u) << "a project was added";

  xdotool({"windowfocus", "--sync", window, "key", "--delay", "0", "ctrl+shift+t"});
  xdotool({"type", "--delay", "0", "held"});
  xdotool({"key", "--delay", "0", "ctrl+shift+q"});
  EXPECT_EQ(app.waitForExit(60s), std::optional<int>(0)) << "closing the last window quits";
}

// Fault: a terminal library that could not be loaded ended the app at its
// first terminal, window and all. Now each terminal says why in its place,
// the sessions go on and stay listed, and the library is tried once: the
// log tells why once however many terminals are made. The run's dynamic
// linker finds a damaged copy of the library first, as after a broken
// install.
TEST_F(ParlowenProgramTest, WithoutTheTerminalLibraryEachTerminalSaysWhyAndTheAppGoesOn) {
  Json::Value defaults = Json::Value::parse(readFile(work.path() / "config" / "Parlowen" / "defaults.json"));
  defaults["checkForUpdates"] = false;
  writeFile(work.path() / "config" / "Parlowen" / "defaults.json", defaults.dump());
  const TempDir damaged;
  writeFile(damaged.path() / "libvte-2.91-gtk4.so.0", "not a library");
  AppRun::Process& app = *apps.emplace_back(std::make_unique<AppRun::Process>(
      folders(),
      std::vector<std::string>{"/usr/bin/env", "LD_LIBRARY_PATH=" + damaged.path().string(), AppRun::program()},
      appErrors()));
  const std::string window = mainWindowId(app);
  ASSERT_FALSE(window.empty());
  const std::string told = "Parlowen: Couldn't load libvte-2.91-gtk4.so.0: ";
  const auto timesTold = [&] {
    const std::string errors = readFile(appErrors());
    std::size_t count = 0;
    for (std::size_t at = errors.find(told); at != std::string::npos; at = errors.find(told, at + 1)) ++count;
    return count;
  };
  for (std::size_t made = 1; made <= 2; ++made) {
    SCOPED_TRACE("terminal " + std::to_string(made));
    keys(window, "ctrl+shift+t");
    const auto madeAndSelected = [&] {
      const std::vector<SessionRecord> sessions = savedSessions();
      return sessions.size() == made && selectedId() == sessions.back().id.upper();
    };
    waitUntil([&] { return !app.running() || madeAndSelected(); }, 60s);
    ASSERT_TRUE(app.running()) << "the app ended: " << readFile(appErrors());
    ASSERT_TRUE(madeAndSelected()) << "the terminal started and was selected";
    EXPECT_TRUE(waitUntil([&] { return timesTold() == 1; }, 60s)) << readFile(appErrors());
    if (made == 1) {
      // Keys typed into its place go nowhere, and end nothing. Its reason
      // (the lowest line) takes them once clicked, as a user would: typed
      // before the view is on screen, they would go to whatever held the
      // keys before, a Space or Return pressing a button there.
      std::vector<int> lines;
      ASSERT_TRUE(waitUntil([&] { return (lines = paneTextLines(window)).size() >= 4; }, 60s))
          << "the pane says why it shows no terminal";
      const Geometry at = geometryOf(window);
      xdotool({"mousemove", "--window", window, std::to_string(at.width * 63 / 100), std::to_string(lines.back()),
               "click", "1"});
      typeLine(window, "echo typed");
    }
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(terminalShown(window));
  }
  screenshotAfter([] {}, "program-no-terminal-library");
  EXPECT_EQ(timesTold(), 1u);
  EXPECT_NE(readFile(appErrors()).find("file too short"), std::string::npos);
  // Both sessions run on in the host, which keeps their output.
  const std::vector<SessionRecord> sessions = savedSessions();
  ASSERT_EQ(sessions.size(), 2u);
  for (const SessionRecord& session : sessions) EXPECT_NE(session.state, SessionState::exited) << session.title();
  EXPECT_TRUE(hostPid().has_value());
  EXPECT_TRUE(app.running());
}

// Fault: the app a user starts wrote "The main loop was held for ..." to its
// standard error at every start. A release build now tells of its turns only
// when the run asks for it, as the tests do; a debug build always.
TEST_F(ParlowenProgramTest, ItsLongMainLoopTurnsAreToldInARunThatAsksOrADebugBuild) {
#ifdef NDEBUG
  const bool debugBuild = false;
#else
  const bool debugBuild = true;
#endif
  struct Row {
    const char* what;
    std::string asking;  // for env
    bool told;
  };
  const Row rows[] = {
      {"a run that does not ask", "--unset=PARLOWEN_STALL_DETECTOR", debugBuild},
      {"a run that asks", "PARLOWEN_STALL_DETECTOR=1", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path errors = work.path() / (std::string(row.what) + ".txt");
    // Every turn over a millisecond would be told.
    AppRun::Process& app = *apps.emplace_back(std::make_unique<AppRun::Process>(
        folders(), std::vector<std::string>{"/usr/bin/env", row.asking, "PARLOWEN_STALL_TOLD_MS=1", AppRun::program()},
        errors));
    const std::string window = mainWindowId(app);
    ASSERT_FALSE(window.empty());
    // Mapped is not drawn: the turn that draws the first frames, long enough
    // to be told, ends once they are on screen, and the end judges no turn
    // under way. On a busy machine the window shows long before that.
    ASSERT_TRUE(waitUntil([&] { return drawn(window); }, 60s)) << "the window drew";
    const auto told = [&] { return readFile(errors).find("The main loop was held for") != std::string::npos; };
    if (row.told) {
      EXPECT_TRUE(waitUntil(told, 60s)) << readFile(errors);
    }
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(60s), std::optional<int>(0));
    EXPECT_EQ(told(), row.told) << readFile(errors);
  }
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
