#pragma once
// What a session store is made with: the parts that are the UI's or the
// system's, and where it finds its files, the host and the agent's.

#include "Model/ReleaseNotes.h"
#include "Model/SessionTerminal.h"
#include "Store/Clock.h"
#include "Store/Defaults.h"
#include "Store/UserQuestions.h"
#include "base/Paths.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What a store is made with: the parts that are the UI's or the system's.
struct StoreContext {
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<UserQuestions> questions;
  std::shared_ptr<SessionTerminalFactory> terminalFactory;
  std::shared_ptr<Clock> clock;
  /// The state file (Paths::stateFile() in the app).
  std::filesystem::path stateFile;
  /// Where the GitLab client may be, in the order they are tried.
  std::vector<std::filesystem::path> glabCandidates = {"/usr/local/bin/glab", "/usr/bin/glab",
                                                       "/home/linuxbrew/.linuxbrew/bin/glab"};
  /// The session host's socket.
  std::string socketPath = Paths::socketPath();
  /// The host program started when nobody answers on the socket; none:
  /// never start one.
  std::optional<std::filesystem::path> hostExecutable = bundledHostExecutable();
  /// The status-line feed script every agent runs, and the usage file it writes.
  std::filesystem::path usageFeed = Paths::usageFeed();
  std::filesystem::path rateLimitsFile = Paths::rateLimits();
  /// The agent's settings file, transcript folder and status folder.
  std::filesystem::path claudeSettings = Paths::claudeSettings();
  std::filesystem::path claudeProjectsDir = Paths::claudeProjectsDir();
  std::filesystem::path agentSessionsDir = Paths::agentSessionsDir();
  /// The support folder, made at start-up (0700).
  std::filesystem::path supportDir = Paths::supportDir();
  /// How long one GitLab lookup may take, reading and exit included.
  std::chrono::milliseconds glabTimeout{15'000};
  /// The app's own version, whose notes What's New shows once.
  std::string appVersion = ReleaseNotes::current();

  /// The host program installed beside the app's own executable, if any.
  static std::optional<std::filesystem::path> bundledHostExecutable();
};
