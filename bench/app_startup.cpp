// Start-up of build/bin/Parlowen, a fresh process on a fresh home and support
// folder with no host running, watched through the X server: the time from
// starting the process to its first frame on screen, and to the first frame
// that shows the session list's rows. Three cases, interleaved round by
// round: no saved state; 200 saved sessions (8 projects, 40 archived, links,
// drafts, 2 KB prompts); and a bare GTK window holding one VTE widget (this
// program started again with --bare-window). Needs a display and a D-Bus
// session of its own:
//   tests/support/gui-run build/bench/app_startup [rounds]
// With APP_STARTUP_FRAMES=<folder> it keeps each case's first frame there
// (first-frame-<case>.ppm), to see what was measured.
#include "AppBenchSupport.h"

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
  std::optional<double> frame;
  std::optional<double> sessions;
  double frameCpu = 0;  // the process's processor time by its first frame, ms
};

enum class Case { bare, empty, twoHundred };

Times startOnce(ScreenWatch& screen, Case kind, const std::string& self) {
  BenchSupport::ScratchFolder scratch;
  AppBench::RunFolders run{scratch.path()};
  run.make();
  saveDefaults(run);
  if (kind == Case::twoHundred) saveTwoHundredSessions(run);

  Times times;
  const auto start = Timer::now();
  const pid_t pid = kind == Case::bare ? AppBench::startApp(run, {self, "--bare-window"}) : AppBench::startApp(run);
  while (Timer::now() - start < std::chrono::seconds(20)) {
    const double now = AppBench::milliseconds(Timer::now() - start);
    if (!times.frame && screen.framed()) {
      times.frame = now;
      times.frameCpu =
          static_cast<double>(AppBench::cpuTicks(pid)) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
      if (const char* folder = std::getenv("APP_STARTUP_FRAMES")) {
        screen.save(std::string(folder) + "/first-frame-" + std::to_string(static_cast<int>(kind)) + ".ppm");
      }
    }
    if (times.frame && kind != Case::bare && !times.sessions && screen.listShown()) times.sessions = now;
    if (times.frame && (kind != Case::twoHundred || times.sessions)) break;
  }
  if (kind == Case::bare) ::kill(pid, SIGTERM);
  run.endProcesses();
  const auto gone = Timer::now();
  while (!screen.clear() && Timer::now() - gone < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return runBareWindow();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ScreenWatch screen(windowWidth, windowHeight);

  std::map<Case, std::vector<double>> frames, sessions, frameCpu;
  for (int round = 0; round < rounds; ++round) {
    for (Case kind : {Case::bare, Case::empty, Case::twoHundred}) {
      const Times times = startOnce(screen, kind, self);
      if (!times.frame) {
        std::fprintf(stderr, "round %d: no frame seen\n", round);
        continue;
      }
      frames[kind].push_back(*times.frame);
      frameCpu[kind].push_back(times.frameCpu);
      if (times.sessions) sessions[kind].push_back(*times.sessions);
      if (kind == Case::empty && times.sessions) std::fprintf(stderr, "round %d: rows seen with no sessions\n", round);
    }
  }
  auto median = [](const std::vector<double>& values) { return values.empty() ? 0.0 : BenchSupport::median(values); };
  const double bare = median(frames[Case::bare]);
  const double empty = median(frames[Case::empty]);
  const double full = median(frames[Case::twoHundred]);
  const double shown = median(sessions[Case::twoHundred]);
  std::printf("median of %d fresh starts each, from the start of the process\n", rounds);
  std::printf("| | first frame | its processor time | first frame with the sessions |\n| --- | --- | --- | --- |\n");
  std::printf("| bare GTK window with one VTE widget | %.0f ms | %.0f ms | |\n", bare, median(frameCpu[Case::bare]));
  std::printf("| Parlowen, no saved state | %.0f ms | %.0f ms | |\n", empty, median(frameCpu[Case::empty]));
  std::printf("| Parlowen, 200 saved sessions | %.0f ms | %.0f ms | %.0f ms |\n", full,
              median(frameCpu[Case::twoHundred]), shown);
  std::printf("| 200 sessions / empty | %.2f | | %.2f |\n", full / empty, shown / empty);
  std::printf("| 200 sessions / bare window | %.2f | | %.2f |\n", full / bare, shown / bare);
  return 0;
}
