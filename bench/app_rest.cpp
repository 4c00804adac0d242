// Answers and rest of build/bin/Parlowen over a large saved state, probed
// from outside as any program on the desktop can: a call of the app's
// action interface on the session bus is answered by its main loop, so the
// time to an answer is how long the window makes the user wait. Two cases,
// each a fresh process on a fresh home and support folder:
//  1. `records` saved sessions (10,000 unless told) of about 5 KB each in 10
//     projects, none running, all listed (the "All" tab), started twice.
//     First left alone, as a user who waits does: when its main thread
//     first rests (under 2% of a core over the next second, from samples
//     of its processor time every 100 ms), the time it used each second
//     until then, its share of a core over `rest seconds` (10) from then
//     on, and one New Terminal (the menu's action, over the bus): its
//     answer and the main thread's time it took beyond rest. Then asked
//     over and over: the time to the window's first frame, to the first
//     answer, and the longest answer over the first 10 s after the first
//     frame. The asking costs the main thread time of its own (50 calls a
//     second), so rest is looked for only in the start nobody asks;
//  2. one saved session whose last prompt holds 50 MB: first frame and
//     first answer.
// Needs a display and a D-Bus session of its own:
//   tests/support/gui-run build/bench/app_rest [records [rest seconds]]
// With APP_REST_LOG set, the app's standard error (its stall detector's
// notes of each long main-loop turn, in builds that have it) is appended to
// that file.
#include "AppBenchSupport.h"
#include "AppSavedState.h"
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

Uuid saveOneHugePrompt(const AppBench::RunFolders& run) {
  PersistedState state;
  const std::string root = AppSavedState::projectRoot(run.scratch, 0);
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

/// When the main thread of `pid`, started at `start`, first rests: under
/// 2% of a core over a second, from samples every 100 ms, looked for up to
/// 3 minutes; and the time it used in each whole second after the start
/// until then.
struct RestFigures {
  std::optional<double> restedAt;
  std::vector<double> eachSecond;
};

RestFigures watchRest(pid_t pid, Timer::time_point start) {
  constexpr auto step = std::chrono::milliseconds(100);
  constexpr std::size_t perSecond = 10;
  RestFigures figures;
  std::vector<double> samples{AppBench::mainThreadMs(pid)};  // one each step from the start
  while (!figures.restedAt && Timer::now() - start < std::chrono::minutes(3)) {
    std::this_thread::sleep_until(start + step * samples.size());
    samples.push_back(AppBench::mainThreadMs(pid));
    if (samples.size() % perSecond == 1) figures.eachSecond.push_back(samples.back() - samples[samples.size() - 11]);
    if (samples.size() > perSecond) {
      const std::size_t from = samples.size() - 1 - perSecond;
      if (samples.back() - samples[from] < 20) figures.restedAt = AppBench::milliseconds(step * from);
    }
  }
  return figures;
}

void manySessions(ScreenWatch& screen, int count, double restSeconds) {
  BenchSupport::ScratchFolder scratch;
  AppBench::RunFolders run{scratch.path()};
  run.make();
  const Uuid selected = AppSavedState::saveManySessions(run.scratch, run.stateFile(), count, projectCount);
  saveDefaults(run, selected);
  const std::filesystem::path savedState = run.scratch / "saved-state.json";
  std::filesystem::copy_file(run.stateFile(), savedState);
  const auto stateBytes = std::filesystem::file_size(run.stateFile());

  // Left alone until it rests.
  const auto start = Timer::now();
  const pid_t pid = startAppLogged(run);
  const RestFigures rest = watchRest(pid, start);

  const double restStart = AppBench::mainThreadMs(pid);
  const long processStart = AppBench::cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(restSeconds));
  const double mainShare = (AppBench::mainThreadMs(pid) - restStart) / (restSeconds * 1000);
  const double processShare = static_cast<double>(AppBench::cpuTicks(pid) - processStart) /
                              (restSeconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));

  BusProbe probe;
  const double beforeTerminal = AppBench::mainThreadMs(pid);
  const auto asked = Timer::now();
  const bool started = probe.activate("new-terminal");
  const double answer = AppBench::milliseconds(Timer::now() - asked);
  constexpr double terminalWindow = 3.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(terminalWindow));
  const double terminalMain = AppBench::mainThreadMs(pid) - beforeTerminal - mainShare * terminalWindow * 1000;
  run.endProcesses();
  const std::string loadAfterRest = BenchSupport::loadAverage();

  // Asked over and over, on the same saved state and settings.
  std::filesystem::remove(run.stateFile());
  std::filesystem::copy_file(savedState, run.stateFile());
  saveDefaults(run, selected);
  pid_t probed = 0;
  std::vector<double> probedMain;  // the main thread's time at each second after the first frame
  const StartFigures figures =
      watchStart(screen, run, probed, 10, [&](double) { probedMain.push_back(AppBench::mainThreadMs(probed)); });
  run.endProcesses();
  // From the third second after the first frame on, when the app left alone rests.
  const double probedShare =
      probedMain.size() > 3 ? (probedMain.back() - probedMain[2]) / (static_cast<double>(probedMain.size() - 3) * 1000)
                            : 0;

  std::string seconds;
  for (const double used : rest.eachSecond) seconds += (seconds.empty() ? "" : ", ") + ms(used);
  std::printf("%d saved sessions in %d projects, none running (state file %.1f MB)\n", count, projectCount,
              static_cast<double>(stateBytes) / 1e6);
  std::printf(" left alone (load average %s):\n", loadAfterRest.c_str());
  std::printf("  main thread first rested (under 2%% of a core over the next second) %s after the start\n",
              rest.restedAt ? ms(*rest.restedAt).c_str() : "not within 3 minutes");
  std::printf("  main thread's time in each second after the start until then: %s\n", seconds.c_str());
  std::printf("  then over %.0f s: main thread %.2f%% of a core, whole process %.2f%% (aim: main under 2%%)\n",
              restSeconds, mainShare * 100, processShare * 100);
  std::printf("  New Terminal: %s, answered in %.0f ms, main thread %.0f ms beyond rest over %.0f s\n",
              started ? "started" : "FAILED", answer, terminalMain, terminalWindow);
  std::printf(" asked over the bus every 20 ms (load average %s):\n", BenchSupport::loadAverage().c_str());
  std::printf("  first frame %s, first answer %s after the start (%s after the first frame)\n",
              ms(figures.frame).c_str(), ms(figures.firstAnswer).c_str(),
              figures.frame && figures.firstAnswer ? ms(*figures.firstAnswer - *figures.frame).c_str() : "-");
  std::printf("  longest answer over the 10 s after the first frame: %.0f ms\n", figures.longestAnswer);
  std::printf("  main thread from 2 s after the first frame to the end of those 10 s: %.2f%% of a core\n",
              probedShare * 100);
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
              static_cast<double>(stateBytes) / 1e6, BenchSupport::loadAverage().c_str());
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
