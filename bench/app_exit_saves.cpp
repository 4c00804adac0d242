// What becomes of a change made just before build/bin/Parlowen ends, for
// each way it can end: Quit, the last window closed, SIGTERM, SIGHUP,
// SIGINT, the display going away and SIGKILL. Each run starts the app on an
// X server of its own with a saved state of the given size, waits until the
// store has linked the host, archives the selected session and makes the
// terminal's text bigger (menu actions over D-Bus, made once the call
// returns), waits `delay`, ends the app that way, and then reads the state
// file and the defaults. Prints, per way and state size, how many runs kept
// each change and the median time from the end's start to the process
// gone. Needs a D-Bus session of its own:
//   tests/support/gui-run build/bench/app_exit_saves [runs [delay ms]]

#include "AppBenchSupport.h"
#include "AppRemote.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using namespace std::chrono_literals;

struct Ending {
  const char* name;
  std::function<void(pid_t app, AppRemote::OwnDisplay& display)> end;
};

const std::vector<Ending> endings = {
    {"Quit", [](pid_t, AppRemote::OwnDisplay&) { AppRemote::activate("quit"); }},
    {"last window closed", [](pid_t, AppRemote::OwnDisplay&) { AppRemote::activate("close-window"); }},
    {"SIGTERM", [](pid_t app, AppRemote::OwnDisplay&) { ::kill(app, SIGTERM); }},
    {"SIGHUP", [](pid_t app, AppRemote::OwnDisplay&) { ::kill(app, SIGHUP); }},
    {"SIGINT", [](pid_t app, AppRemote::OwnDisplay&) { ::kill(app, SIGINT); }},
    {"display lost", [](pid_t, AppRemote::OwnDisplay& display) { display.end(); }},
    {"SIGKILL", [](pid_t app, AppRemote::OwnDisplay&) { ::kill(app, SIGKILL); }},
};

struct Outcome {
  bool archiveKept = false;
  bool defaultKept = false;
  double exitMilliseconds = 0;
};

bool archivedOnDisk(const AppBench::RunFolders& run, const Uuid& id) {
  const LoadedState loaded = PersistedState::load(run.stateFile());
  return std::any_of(loaded.state.sessions.begin(), loaded.state.sessions.end(),
                     [&](const SessionRecord& record) { return record.id == id && record.isArchived(); });
}

bool biggerOnDisk(const AppBench::RunFolders& run) {
  std::ifstream in(run.defaultsFile());
  const Json::Value defaults = Json::Value::parse(in, nullptr, false);
  return defaults.is_object() && defaults.value("terminalFontSize", 0.0) == 14.0;
}

std::optional<Outcome> runOnce(const Ending& ending, std::size_t padding, std::chrono::milliseconds delay) {
  BenchSupport::ScratchFolder scratch;
  const AppBench::RunFolders run{scratch.path()};
  run.make();
  std::filesystem::create_directories(run.scratch / "shop");
  const Uuid chosen = AppRemote::saveStateToChange(run.folders(), run.scratch / "shop", padding);
  AppRemote::OwnDisplay display;
  if (display.name().empty()) return std::nullopt;
  AppRun::Process app(run.folders(), {"/usr/bin/env", "DISPLAY=" + display.name(), AppRun::program()});
  // The host is linked once the store has started and the window painted.
  const auto deadline = AppBench::Timer::now() + 60s;
  while (!std::filesystem::exists(run.support() / "host.sock")) {
    if (AppBench::Timer::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  if (!AppRemote::activate("archive") || !AppRemote::activate("bigger")) return std::nullopt;
  std::this_thread::sleep_for(delay);
  const auto ended = AppBench::Timer::now();
  ending.end(app.pid(), display);
  if (!app.waitForExit(60s)) return std::nullopt;
  Outcome outcome;
  outcome.exitMilliseconds = AppBench::milliseconds(AppBench::Timer::now() - ended);
  outcome.archiveKept = archivedOnDisk(run, chosen);
  outcome.defaultKept = biggerOnDisk(run);
  run.endProcesses();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::chrono::milliseconds delay(argc > 2 ? std::atoi(argv[2]) : 50);
  std::printf("a change made %lld ms before the app ends; %d runs each\n", static_cast<long long>(delay.count()), runs);
  for (const std::size_t padding : {std::size_t{0}, std::size_t{18} * 1000 * 1000}) {
    for (const Ending& ending : endings) {
      int archives = 0, defaults = 0, done = 0;
      std::vector<double> exits;
      for (int run = 0; run < runs; ++run) {
        const std::optional<Outcome> outcome = runOnce(ending, padding, delay);
        if (!outcome) continue;
        ++done;
        archives += outcome->archiveKept;
        defaults += outcome->defaultKept;
        exits.push_back(outcome->exitMilliseconds);
      }
      std::printf("%-20s state %5.1f MB: archive on disk %d/%d, defaults on disk %d/%d, exit after %.0f ms%s\n",
                  ending.name, static_cast<double>(padding) / 1e6, archives, done, defaults, done,
                  exits.empty() ? 0.0 : BenchSupport::median(exits), done < runs ? " (some runs failed)" : "");
      std::fflush(stdout);
    }
  }
  return 0;
}
