// Answers and rest of build/bin/Parlowen over a large saved state, probed
// from outside as any program on the desktop can: a call of the app's
// action interface on the session bus is answered by its main loop, so the
// time to an answer is how long the window makes the user wait. Two cases,
// each a fresh process on a fresh home and support folder:
//  1. `records` saved sessions (10,000 unless told) of about 5 KB each in 10
//     projects, none running, all listed (the "All" tab): the time to the window's first frame, to the
//     first answer, the longest answer over the first 10 s after the first
//     frame, when the main thread first rests (under 2% of a core over a
//     second), its share of a core over `rest seconds` (10) from then on,
//     and one New Terminal (the menu's action, over the
//     bus): its answer and the main thread's time it took beyond rest;
//  2. one saved session whose last prompt holds 50 MB: first frame and
//     first answer.
// Needs a display and a D-Bus session of its own:
//   tests/support/gui-run build/bench/app_rest [records [rest seconds]]
// With APP_REST_LOG set, the app's standard error (its stall detector's
// notes of each long main-loop turn, in builds that have it) is appended to
// that file.
#include "AppBenchSupport.h"
#include "StoreBenchSupport.h"

#include "Model/ReleaseNotes.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "records/PersistedState.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

// Last: Xlib defines macros (Status, None) that clash with names above.
#include "ScreenWatch.h"

namespace {

using AppBench::Timer;
constexpr int windowWidth = 1180, windowHeight = 760;
constexpr int projectCount = 10;

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

/// Processor time of `pid`'s main thread so far, in milliseconds (the
/// scheduler's count, to the nanosecond).
double mainThreadMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e6;
}

// ---- The app on the bus ---------------------------------------------------------

/// Calls of the app's action interface, from any thread.
class BusProbe {
 public:
  BusProbe() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) throw std::runtime_error(error ? error->message : "no session bus");
    path_ = "/" + std::string(PARLOWEN_APP_ID);
    std::replace(path_.begin(), path_.end(), '.', '/');
  }
  ~BusProbe() { g_object_unref(bus_); }
  BusProbe(const BusProbe&) = delete;
  BusProbe& operator=(const BusProbe&) = delete;

  /// Asks the app for its actions; whether it answered (not: no such name yet).
  bool list() { return call("List", g_variant_new("()")); }

  /// Activates an app action, as a menu item does; returns once it ran.
  bool activate(const std::string& action) {
    return call("Activate",
                g_variant_new("(s@av@a{sv})", action.c_str(), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  }

 private:
  bool call(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, PARLOWEN_APP_ID, path_.c_str(), "org.gtk.Actions", method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 120'000, nullptr, &error);
    if (error) g_error_free(error);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

  GDBusConnection* bus_ = nullptr;
  std::string path_;
};

/// Asks the app over and over on a thread of its own, noting when each
/// answer came and how long it took.
class AnswerWatch {
 public:
  explicit AnswerWatch(Timer::time_point start) : start_(start), thread_([this] { run(); }) {}
  ~AnswerWatch() {
    stop_ = true;
    thread_.join();
  }

  struct Answer {
    double at;     // ms after the start, when it came
    double taken;  // ms the call waited
  };

  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  void run() {
    BusProbe probe;
    while (!stop_) {
      const auto asked = Timer::now();
      if (probe.list()) {
        const auto now = Timer::now();
        std::lock_guard lock(mutex_);
        answers_.push_back({AppBench::milliseconds(now - start_), AppBench::milliseconds(now - asked)});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  Timer::time_point start_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<Answer> answers_;
  std::thread thread_;
};

// ---- Saved state ------------------------------------------------------------------

/// The "All" tab, every project's sessions listed, and `selected` selected:
/// New Terminal starts in its project.
void saveDefaults(const AppBench::RunFolders& run, const Uuid& selected) {
  Json::Value defaults = Json::Value::object();
  defaults["seenVersion"] = ReleaseNotes::current();  // no What's New over the window
  defaults["selectedSessionId"] = selected.upper();
  std::ofstream(run.defaultsFile()) << defaults.dump();
}

/// The root of project `index`, made on disk so that a terminal can start there.
std::string projectRoot(const AppBench::RunFolders& run, int index) {
  const std::filesystem::path root = run.scratch / "src" / ("project-" + std::to_string(index));
  std::filesystem::create_directories(root / "src");
  return root.string();
}

/// Saves the sessions; the id of the first.
Uuid saveManySessions(const AppBench::RunFolders& run, int count) {
  PersistedState state;
  for (int project = 0; project < projectCount; ++project) {
    const std::string root = projectRoot(run, project);
    state.repos.push_back(Repo{root, Paths::lastComponent(root), project});
  }
  for (int index = 0; index < count; ++index) {
    SessionRecord record = StoreBench::sampleSession(index, projectCount);
    record.repoRoot = state.repos[static_cast<std::size_t>(index % projectCount)].root;
    record.cwd = record.repoRoot + "/src";
    record.state = index % 2 == 0 ? SessionState::idle : SessionState::exited;
    state.sessions.push_back(std::move(record));
  }
  state.save(run.stateFile());
  return state.sessions.front().id;
}

Uuid saveOneHugePrompt(const AppBench::RunFolders& run) {
  PersistedState state;
  const std::string root = projectRoot(run, 0);
  state.repos.push_back(Repo{root, Paths::lastComponent(root), 0});
  SessionRecord record = StoreBench::sampleSession(0, 1);
  record.repoRoot = root;
  record.cwd = root + "/src";
  std::string prompt;
  while (prompt.size() < 50'000'000) prompt += StoreBench::sentence(static_cast<int>(prompt.size() % 97), 40) + "\n";
  record.lastPrompt = std::move(prompt);
  state.sessions.push_back(std::move(record));
  state.save(run.stateFile());
  return state.sessions.front().id;
}

// ---- One run ------------------------------------------------------------------------

pid_t startAppLogged(const AppBench::RunFolders& run) {
  const char* log = std::getenv("APP_REST_LOG");
  if (log == nullptr || *log == '\0') return AppBench::startApp(run);
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + log);
  const pid_t pid = Spawn::start({AppRun::program()}, {.standardError = fd, .environment = run.environment()});
  ::close(fd);
  return pid;
}

struct StartFigures {
  std::optional<double> frame;
  std::optional<double> firstAnswer;
  double longestAnswer = 0;
};

/// Starts the app and watches it until its first frame and first answer,
/// then for `watchSeconds` more; the answers' figures.
StartFigures watchStart(ScreenWatch& screen, const AppBench::RunFolders& run, pid_t& pid, double watchSeconds,
                        const std::function<void(double)>& eachSecond = {}) {
  StartFigures figures;
  const auto start = Timer::now();
  pid = startAppLogged(run);
  AnswerWatch answers(start);
  double lastSecond = 0;
  while (Timer::now() - start < std::chrono::seconds(120)) {
    const double now = AppBench::milliseconds(Timer::now() - start);
    if (!figures.frame && screen.framed()) figures.frame = now;
    if (figures.frame && eachSecond && now - lastSecond >= 1000) {
      lastSecond = now;
      eachSecond(now);
    }
    const std::vector<AnswerWatch::Answer> seen = answers.answers();
    if (!figures.firstAnswer && !seen.empty()) figures.firstAnswer = seen.front().at;
    if (figures.frame && figures.firstAnswer && now > *figures.frame + watchSeconds * 1000) {
      for (const AnswerWatch::Answer& answer : seen) {
        if (answer.at <= *figures.frame + watchSeconds * 1000) {
          figures.longestAnswer = std::max(figures.longestAnswer, answer.taken);
        }
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return figures;
}

std::string ms(const std::optional<double>& value) {
  if (!value) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", *value);
  return text;
}

void manySessions(ScreenWatch& screen, int count, double restSeconds) {
  BenchSupport::ScratchFolder scratch;
  AppBench::RunFolders run{scratch.path()};
  run.make();
  saveDefaults(run, saveManySessions(run, count));
  const auto stateBytes = std::filesystem::file_size(run.stateFile());

  pid_t pid = 0;
  const auto start = Timer::now();
  const StartFigures figures = watchStart(screen, run, pid, 10);
  // Rested: under 2% of a core over a second, looked for up to 3 minutes.
  std::optional<double> restedAt;
  for (double previous = mainThreadMs(pid); !restedAt && Timer::now() - start < std::chrono::minutes(3);) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double main = mainThreadMs(pid);
    if (main - previous < 20) restedAt = AppBench::milliseconds(Timer::now() - start);
    previous = main;
  }

  const double restStart = mainThreadMs(pid);
  const long processStart = AppBench::cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(restSeconds));
  const double mainShare = (mainThreadMs(pid) - restStart) / (restSeconds * 1000);
  const double processShare = static_cast<double>(AppBench::cpuTicks(pid) - processStart) /
                              (restSeconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));

  BusProbe probe;
  const double beforeTerminal = mainThreadMs(pid);
  const auto asked = Timer::now();
  const bool started = probe.activate("new-terminal");
  const double answer = AppBench::milliseconds(Timer::now() - asked);
  constexpr double terminalWindow = 3.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(terminalWindow));
  const double terminalMain = mainThreadMs(pid) - beforeTerminal - mainShare * terminalWindow * 1000;
  run.endProcesses();

  std::printf("%d saved sessions in %d projects, none running (state file %.1f MB); load average %s\n", count,
              projectCount, static_cast<double>(stateBytes) / 1e6, loadAverage().c_str());
  std::printf("  first frame %s, first answer %s after the start (%s after the first frame)\n",
              ms(figures.frame).c_str(), ms(figures.firstAnswer).c_str(),
              figures.frame && figures.firstAnswer ? ms(*figures.firstAnswer - *figures.frame).c_str() : "-");
  std::printf("  longest answer over the 10 s after the first frame: %.0f ms\n", figures.longestAnswer);
  std::printf("  main thread first rested (under 2%% of a core over a second) %s after the start\n",
              restedAt ? ms(*restedAt).c_str() : "not within 3 minutes");
  std::printf("  then over %.0f s: main thread %.2f%% of a core, whole process %.2f%% (aim: main under 2%%)\n",
              restSeconds, mainShare * 100, processShare * 100);
  std::printf("  New Terminal: %s, answered in %.0f ms, main thread %.0f ms beyond rest over %.0f s\n",
              started ? "started" : "FAILED", answer, terminalMain, terminalWindow);
}

void hugePrompt(ScreenWatch& screen) {
  BenchSupport::ScratchFolder scratch;
  AppBench::RunFolders run{scratch.path()};
  run.make();
  saveDefaults(run, saveOneHugePrompt(run));
  const auto stateBytes = std::filesystem::file_size(run.stateFile());
  pid_t pid = 0;
  const StartFigures figures = watchStart(screen, run, pid, 3);
  run.endProcesses();
  std::printf("one saved session with a 50 MB last prompt (state file %.1f MB); load average %s\n",
              static_cast<double>(stateBytes) / 1e6, loadAverage().c_str());
  std::printf("  first frame %s, first answer %s after the start (%s after the first frame)\n",
              ms(figures.frame).c_str(), ms(figures.firstAnswer).c_str(),
              figures.frame && figures.firstAnswer ? ms(*figures.firstAnswer - *figures.frame).c_str() : "-");
  std::printf("  longest answer over the 3 s after the first frame: %.0f ms\n", figures.longestAnswer);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
  const double restSeconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10.0;
  ScreenWatch screen(windowWidth, windowHeight);
  manySessions(screen, count, restSeconds);
  hugePrompt(screen);
  return 0;
}
