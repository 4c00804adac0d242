#pragma once
// What the app benchmarks need around build/bin/Parlowen: a run on a scratch
// home, configuration and support folder; the processes that run left
// behind (the app, the host it launched, the sessions) found by those
// folders and ended (both shared with the tests, tests/support/AppRun.h);
// and the process facts measured (proportional set size, processor time). They run under tests/support/gui-run, so the
// app gets that display and D-Bus session.

#include "AppRun.h"
#include "BenchSupport.h"
#include "base/Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace AppBench {

using Timer = std::chrono::steady_clock;

inline double milliseconds(Timer::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

/// The folders of one run under `scratch` (tests/support/AppRun.h, shared
/// with the tests that run the app): home (its login shell finds the agent
/// stand-in), config, data and the support folder.
struct RunFolders {
  std::filesystem::path scratch;

  AppRun::Folders folders() const { return AppRun::Folders::under(scratch); }
  std::filesystem::path home() const { return folders().home; }
  std::filesystem::path config() const { return folders().config; }
  std::filesystem::path support() const { return folders().support; }
  std::filesystem::path defaultsFile() const { return folders().defaultsFile(); }
  std::filesystem::path stateFile() const { return folders().stateFile(); }

  void make() const {
    folders().make();
    std::filesystem::create_directories(home() / ".claude");
    const std::string profile = std::string("PS1='$ '\nPATH='") + PARLOWEN_FIXTURES_DIR + "':\"$PATH\"; export PATH\n";
    for (const char* name : {".profile", ".bash_profile", ".zprofile"}) {
      std::ofstream(home() / name) << profile;
    }
  }

  std::vector<std::string> environment() const { return folders().environment(); }
  /// The app, its host and the sessions.
  std::vector<pid_t> processes() const { return folders().processes(); }
  /// Ends what the run left: TERM, then KILL after 5 s.
  void endProcesses() const { folders().endProcesses(std::chrono::seconds(5)); }
};

/// Starts build/bin/Parlowen (or `argv`) in the run's environment. The
/// caller reaps it (endProcesses does).
inline pid_t startApp(const RunFolders& run, std::vector<std::string> argv = {}) {
  if (argv.empty()) argv.push_back(AppRun::program());
  return Spawn::start(argv, {.environment = run.environment()});
}

/// Proportional set size of `pid` in KiB, from smaps_rollup.
inline double pssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Pss:")) return std::stod(line.substr(4));
  }
  return 0;
}

/// User plus system processor time of `pid` in clock ticks.
inline long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stol(field);
    if (index == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

/// Processor time of `pid`'s main thread so far, in milliseconds (the
/// scheduler's count, to the nanosecond).
inline double mainThreadMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e6;
}

/// Waits until `pid` uses under 2% of a core over each of two half-second
/// spans (at least `atLeast`, at most 60 s): the app has settled.
inline void waitUntilQuiet(pid_t pid, std::chrono::milliseconds atLeast) {
  const auto start = Timer::now();
  std::this_thread::sleep_for(atLeast);
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  int quiet = 0;
  while (quiet < 2 && Timer::now() - start < std::chrono::seconds(60)) {
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double share = static_cast<double>(cpuTicks(pid) - before) / (0.5 * static_cast<double>(perSecond));
    quiet = share < 0.02 ? quiet + 1 : 0;
  }
}

}  // namespace AppBench
