// Start-up of build/bin/Parlowen, a fresh process on a fresh home and support
// folder with no host running, watched through the X server: the time from
// starting the process to its window being made, to its first frame on
// screen, and to the first frame that shows the session list's rows. Cases,
// interleaved round by round: a bare GTK 4 window in C (bench/bare_window,
// the anchor); the least of the app's first frame drawn by GTK alone
// (bench/bare_content_gtk, in C: what GTK costs to draw those widgets); the
// same drawn by a gtkmm window linked to gtkmm alone (bench/bare_content:
// what those cost before any code of ours); a bare gtkmm window holding
// one VTE widget (this program started again with --bare-window); and the
// app with no saved state, with 200 saved sessions (8 projects, 40
// archived, links, drafts, 2 KB prompts) and with 10,000 (10 projects,
// about 5 KB each). Needs a display and a
// D-Bus session of its own:
//   tests/support/gui-run build/bench/app_startup [rounds]
// With APP_STARTUP_OTHER=<program> another build of the app runs each of the
// app's cases too, side by side in the same rounds.
// With APP_STARTUP_FRAMES=<folder> it keeps each case's first frame there
// (first-frame-<case>.ppm), to see what was measured.
#include "AppBenchSupport.h"
#include "AppSavedState.h"

#include "Model/ReleaseNotes.h"
#include "base/Json.h"
#include "records/PersistedState.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

// Last: Xlib defines macros (Status, None) that clash with names above.
#include "ScreenWatch.h"

namespace {

using AppBench::Timer;
constexpr int windowWidth = 1180, windowHeight = 760;

// ---- The bare window --------------------------------------------------------------

int runBareWindow() {
  auto app = Gtk::Application::create("dev.parlowen.BareWindowBench", Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<Gtk::Window> shown;
  app->signal_activate().connect([&] {
    shown = std::make_unique<Gtk::Window>();
    shown->set_default_size(windowWidth, windowHeight);
    shown->set_title("Bare");
    GtkWidget* terminal = vte_terminal_new();
    // Light like the app's terminal, so one test tells a drawn frame.
    const GdkRGBA black{0, 0, 0, 1}, white{1, 1, 1, 1};
    vte_terminal_set_colors(VTE_TERMINAL(terminal), &black, &white, nullptr, 0);
    shown->set_child(*Gtk::manage(Glib::wrap(terminal)));
    app->add_window(*shown);
    shown->present();
  });
  return app->run();
}

// ---- Saved state ------------------------------------------------------------------

std::string text(std::size_t size, const std::string& seed) {
  std::string made;
  while (made.size() < size) made += seed + " and then the parser, the tests and the docs; ";
  made.resize(size);
  return made;
}

void saveTwoHundredSessions(const AppBench::RunFolders& run) {
  PersistedState state;
  for (int project = 0; project < 8; ++project) {
    const std::filesystem::path root = run.scratch / "projects" / ("project-" + std::to_string(project));
    std::filesystem::create_directories(root);
    state.repos.push_back(Repo{root.string(), root.filename().string(), project});
    for (int index = 0; index < 25; ++index) {
      const Uuid id = Uuid::random();
      const SessionState status = index % 3 == 0 ? SessionState::idle : SessionState::exited;
      SessionRecord record(id, root.string(), root.string(), "main", "session " + std::to_string(index), id.lower(),
                           false, status, ReferenceClock::now(), std::nullopt);
      record.lastPrompt = text(2048, "refactor the session list " + std::to_string(index));
      record.mergeRequests = std::vector<std::string>{"https://gitlab.example.com/team/app/-/merge_requests/" +
                                                      std::to_string(100 + index)};
      record.artifacts = std::vector<std::string>{"https://claude.ai/artifact/" + id.lower()};
      record.linkRule = 2;
      record.drafts = std::vector<std::string>{text(300, "draft one"), text(500, "draft two")};
      if (index < 5) record.archived = true;
      state.sessions.push_back(std::move(record));
    }
  }
  state.save(run.stateFile());
}

void saveDefaults(const AppBench::RunFolders& run) {
  Json::Value defaults = Json::Value::object();
  defaults["seenVersion"] = ReleaseNotes::current();  // no What's New over the window
  std::ofstream(run.defaultsFile()) << defaults.dump();
}

struct Times {
  std::optional<double> made;  // the window's X window made
  std::optional<double> frame;
  std::optional<double> sessions;
  double frameCpu = 0;  // its main thread's processor time by its first frame, ms
};

enum class Case { bare, bareContentGtk, bareContent, bareTerminal, empty, twoHundred, tenThousand };

// The anchors come first: they show a window and no sessions.
bool isBare(Case kind) { return kind < Case::empty; }
bool hasSessions(Case kind) { return kind == Case::twoHundred || kind == Case::tenThousand; }

/// What the cases start and on what: the programs, and the 10,000 sessions'
/// state file, written once (with their projects' folders) and copied into
/// each run.
struct Setup {
  std::string self;
  std::string bareWindow;
  std::string bareContentGtk;
  std::string bareContent;
  BenchSupport::ScratchFolder manyScratch;
  std::filesystem::path manyState = manyScratch.path() / "many-sessions.json";
};

/// One case: what it starts (build/bin/Parlowen when empty) on what, and
/// its line in the table.
struct Start {
  Case kind;
  std::vector<std::string> program;
  std::string name;
};

Times startOnce(ScreenWatch& screen, const Start& started, const Setup& setup) {
  const Case kind = started.kind;
  BenchSupport::ScratchFolder scratch;
  AppBench::RunFolders run{scratch.path()};
  run.make();
  saveDefaults(run);
  if (kind == Case::twoHundred) saveTwoHundredSessions(run);
  if (kind == Case::tenThousand) std::filesystem::copy_file(setup.manyState, run.stateFile());

  Times times;
  screen.windowMade();  // forget the windows of earlier runs
  const auto start = Timer::now();
  const pid_t pid = AppBench::startApp(run, started.program);
  while (Timer::now() - start < std::chrono::seconds(30)) {
    const double now = AppBench::milliseconds(Timer::now() - start);
    if (!times.made && screen.windowMade()) times.made = now;
    if (!times.frame && screen.framed()) {
      times.frame = now;
      times.frameCpu = AppBench::mainThreadMs(pid);
      if (const char* folder = std::getenv("APP_STARTUP_FRAMES")) {
        screen.save(std::string(folder) + "/first-frame-" + std::to_string(static_cast<int>(kind)) + ".ppm");
      }
    }
    if (times.frame && !isBare(kind) && !times.sessions && screen.listShown()) times.sessions = now;
    if (times.frame && (!hasSessions(kind) || times.sessions)) break;
  }
  if (isBare(kind)) ::kill(pid, SIGTERM);
  run.endProcesses();
  const auto gone = Timer::now();
  while (!screen.clear() && Timer::now() - gone < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return times;
}

/// The cases of a round: the two bare windows, then the app on each saved
/// state; and with APP_STARTUP_OTHER=<program> that program (another build
/// of the app) on each saved state as well, to compare two builds side by
/// side in one run.
std::vector<Start> casesOf(const Setup& setup) {
  std::vector<Start> cases{
      {Case::bare, {setup.bareWindow}, "bare GTK 4 window in C"},
      {Case::bareContentGtk, {setup.bareContentGtk}, "GTK 4 window in C with the first frame's widgets"},
      {Case::bareContent, {setup.bareContent}, "bare gtkmm window with the first frame's widgets"},
      {Case::bareTerminal, {setup.self, "--bare-window"}, "bare gtkmm window with one VTE widget"}};
  const char* other = std::getenv("APP_STARTUP_OTHER");
  for (const auto& [kind, state] :
       std::vector<std::pair<Case, std::string>>{{Case::empty, "no saved state"},
                                                 {Case::twoHundred, "200 saved sessions"},
                                                 {Case::tenThousand, "10,000 saved sessions"}}) {
    cases.push_back({kind, {}, "Parlowen, " + state});
    if (other != nullptr) cases.push_back({kind, {other}, std::string(other) + ", " + state});
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return runBareWindow();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  Setup setup;
  setup.self = std::filesystem::read_symlink("/proc/self/exe").string();
  setup.bareWindow = (std::filesystem::path(setup.self).parent_path() / "bare_window").string();
  setup.bareContentGtk = (std::filesystem::path(setup.self).parent_path() / "bare_content_gtk").string();
  setup.bareContent = (std::filesystem::path(setup.self).parent_path() / "bare_content").string();
  AppSavedState::saveManySessions(setup.manyScratch.path(), setup.manyState, 10'000, 10);
  ScreenWatch screen(windowWidth, windowHeight);
  screen.watchWindows();

  const std::vector<Start> cases = casesOf(setup);
  const std::string loadBefore = BenchSupport::loadAverage();
  std::map<std::string, std::vector<double>> made, frames, sessions, frameCpu, toBare;
  for (int round = 0; round < rounds; ++round) {
    std::optional<double> bareFrame;
    for (const Start& started : cases) {
      const Times times = startOnce(screen, started, setup);
      const std::string& name = started.name;
      if (!times.frame) {
        std::fprintf(stderr, "round %d: %s: no frame seen\n", round, name.c_str());
        continue;
      }
      if (started.kind == Case::bare) bareFrame = times.frame;
      if (bareFrame) toBare[name].push_back(*times.frame / *bareFrame);
      frames[name].push_back(*times.frame);
      frameCpu[name].push_back(times.frameCpu);
      if (times.made) made[name].push_back(*times.made);
      if (times.sessions) sessions[name].push_back(*times.sessions);
      if (started.kind == Case::empty && times.sessions) {
        std::fprintf(stderr, "round %d: rows seen with no sessions\n", round);
      }
    }
  }
  auto median = [](const std::vector<double>& values) { return values.empty() ? 0.0 : BenchSupport::median(values); };
  auto shown = [&](const std::map<std::string, std::vector<double>>& figures, const std::string& name) {
    if (figures.count(name) == 0) return std::string();
    return std::to_string(static_cast<int>(median(figures.at(name)) + 0.5)) + " ms";
  };
  const double bare = median(frames[cases.front().name]);
  std::printf("median of %d fresh starts each, from the start of the process; load average %s before, %s after\n",
              rounds, loadBefore.c_str(), BenchSupport::loadAverage().c_str());
  std::printf(
      "| | window made | first frame | main thread's processor time by then | first frame with the sessions | first "
      "frame / bare "
      "window's (medians) | the same, median of each round's |\n| --- | --- | --- | --- | --- | --- | --- |\n");
  for (const Start& started : cases) {
    const std::string& name = started.name;
    std::printf("| %s | %s | %s | %s | %s | %.2f | %.2f |\n", name.c_str(), shown(made, name).c_str(),
                shown(frames, name).c_str(), shown(frameCpu, name).c_str(), shown(sessions, name).c_str(),
                median(frames[name]) / bare, median(toBare[name]));
  }
  return 0;
}
