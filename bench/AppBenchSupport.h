#pragma once
// What the app benchmarks need around build/bin/Parlowen: a run on a scratch
// home, configuration and support folder; the processes that run left
// behind (the app, the host it launched, the sessions) found by those
// folders and ended; and the process facts measured (proportional set size,
// processor time). They run under tests/support/gui-run, so the app gets
// that display and D-Bus session.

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

/// The folders of one run under `scratch`: home (its login shell finds the
/// agent stand-in), config, data and the support folder.
struct RunFolders {
  std::filesystem::path scratch;

  std::filesystem::path home() const { return scratch / "home"; }
  std::filesystem::path config() const { return scratch / "config"; }
  std::filesystem::path support() const { return scratch / "support"; }
  std::filesystem::path defaultsFile() const { return config() / "Parlowen" / "defaults.json"; }
  std::filesystem::path stateFile() const { return support() / "state.json"; }

  void make() const {
    std::filesystem::create_directories(home() / ".claude");
    std::filesystem::create_directories(config() / "Parlowen");
    std::filesystem::create_directories(support());
    std::filesystem::create_directories(scratch / "data");
    const std::string profile = std::string("PS1='$ '\nPATH='") + PARLOWEN_FIXTURES_DIR + "':\"$PATH\"; export PATH\n";
    for (const char* name : {".profile", ".bash_profile", ".zprofile"}) {
      std::ofstream(home() / name) << profile;
    }
  }

  /// This process's environment with the run's folders in place of ours.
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
    env.push_back("HOME=" + home().string());
    env.push_back("XDG_CONFIG_HOME=" + config().string());
    env.push_back("XDG_DATA_HOME=" + (scratch / "data").string());
    env.push_back("VIZARIZE_VOVORUD_EZU=" + support().string());
    return env;
  }

  /// Every process whose environment names this run's home or support
  /// folder: the app, its host and the sessions.
  std::vector<pid_t> processes() const {
    std::vector<pid_t> found;
    const std::string homeEntry = "HOME=" + home().string();
    const std::string supportEntry = "VIZARIZE_VOVORUD_EZU=" + support().string();
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = process.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (std::stoi(name) == ::getpid()) continue;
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

  /// Ends what the run left: TERM, then KILL after 5 s.
  void endProcesses() const {
    for (pid_t pid : processes()) ::kill(pid, SIGTERM);
    const auto deadline = Timer::now() + std::chrono::seconds(5);
    while (!processes().empty() && Timer::now() < deadline) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (pid_t pid : processes()) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
};

/// Starts build/bin/Parlowen (or `argv`) in the run's environment.
inline pid_t startApp(const RunFolders& run, std::vector<std::string> argv = {}) {
  if (argv.empty()) argv.push_back(std::string(PARLOWEN_BIN_DIR) + "/Parlowen");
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
