#pragma once
// Running build/bin/Parlowen as its own process, as the program tests and the
// app benchmarks do: the folders it gets in place of the user's (home,
// configuration, data and the support folder), its environment, and every
// process such a run leaves behind (the app, the host it launched, the
// sessions), found by those folders in their environments and ended.
// Header-only and free of the test framework, so the benchmarks use it too.

#include "Waits.h"
#include "base/Spawn.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace AppRun {

/// The variable naming the app's support folder (the host's socket and the
/// saved state live there).
inline constexpr std::string_view supportVariable = "VIZARIZE_VOVORUD_EZU";

/// The processes other than this one whose environment holds one of
/// `entries` ("NAME=value").
inline std::vector<pid_t> processesWith(const std::vector<std::string>& entries) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    std::ifstream in(process.path() / "environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');) {
      if (std::find(entries.begin(), entries.end(), entry) != entries.end()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

/// The folders one run of the app is given.
struct Folders {
  std::filesystem::path home;
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path support;

  /// home/, config/, data/ and support/ under `scratch`.
  static Folders under(const std::filesystem::path& scratch) {
    return {scratch / "home", scratch / "config", scratch / "data", scratch / "support"};
  }

  std::filesystem::path defaultsFile() const { return config / "Parlowen" / "defaults.json"; }
  std::filesystem::path stateFile() const { return support / "state.json"; }

  /// Makes the folders that do not exist yet.
  void make() const {
    for (const auto& folder : {home, config / "Parlowen", data, support}) std::filesystem::create_directories(folder);
  }

  /// This process's environment with the run's folders in place of ours.
  std::vector<std::string> environment() const {
    const std::string supportEntry = std::string(supportVariable) + "=";
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view item(*entry);
      if (item.starts_with("HOME=") || item.starts_with("XDG_CONFIG_HOME=") || item.starts_with("XDG_DATA_HOME=") ||
          item.starts_with(supportEntry)) {
        continue;
      }
      env.emplace_back(item);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    env.push_back("XDG_DATA_HOME=" + data.string());
    env.push_back(supportEntry + support.string());
    return env;
  }

  /// Every process of this run: each carries the home or the support folder.
  std::vector<pid_t> processes() const {
    return processesWith({"HOME=" + home.string(), std::string(supportVariable) + "=" + support.string()});
  }

  /// Ends every process of this run: TERM, then KILL for what is left after
  /// `grace`. Returns whether they had all ended by then.
  bool endProcesses(std::chrono::milliseconds grace = std::chrono::seconds(10)) const {
    for (pid_t pid : processes()) ::kill(pid, SIGTERM);
    const bool ended = waitUntil(
        [&] {
          // Ours to reap, or they would stay as zombies and count as running.
          while (::waitpid(-1, nullptr, WNOHANG) > 0) {
          }
          return processes().empty();
        },
        grace);
    for (pid_t pid : processes()) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return ended;
  }
};

/// The program: build/bin/Parlowen.
inline std::string program() { return std::string(PARLOWEN_BIN_DIR) + "/Parlowen"; }

/// One started process of the app (or `argv`) in the run's environment; the
/// destructor ends it if it still runs. Its standard error goes to
/// `standardError` when given (appended), else to the null device.
class Process {
 public:
  explicit Process(const Folders& folders, std::vector<std::string> argv = {},
                   const std::optional<std::filesystem::path>& standardError = std::nullopt) {
    if (argv.empty()) argv.push_back(program());
    Spawn::Options options;
    options.environment = folders.environment();
    UniqueFd errors;
    if (standardError) {
      errors.reset(::open(standardError->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
      options.standardError = errors.get();
    }
    pid_ = Spawn::start(argv, options);
  }
  ~Process() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (waitForExit(std::chrono::seconds(10))) return;
    ::kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(5));
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running() { return !reaped_ && !waitForExit(std::chrono::milliseconds(0)); }

  /// Its exit status once it exits within `timeout`; -1 when a signal ended it.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    if (reaped_) return status_;
    waitUntil(
        [&] {
          int status = 0;
          const pid_t got = ::waitpid(pid_, &status, WNOHANG);
          if (got == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          } else if (got < 0 && errno == ECHILD) {
            // Reaped elsewhere (Folders::endProcesses reaps every child it ends).
            reaped_ = true;
            status_ = -1;
          }
          return reaped_;
        },
        timeout);
    return reaped_ ? status_ : std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
};

}  // namespace AppRun
