#pragma once
// Driving a running build/bin/Parlowen from outside, as the exit tests and
// benchmarks do: a saved state to change, its menu actions over D-Bus
// (GApplication runs an action before it answers, so a change is made once
// the call returns), and an X server of the caller's own, to take away under
// the app. Header-only and free of the test framework, so the benchmarks use
// it too.

#include "AppRun.h"
#include "Model/ReleaseNotes.h"
#include "Waits.h"
#include "base/Json.h"
#include "base/Spawn.h"
#include "base/UniqueFd.h"
#include "records/PersistedState.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace AppRemote {

/// Saves, for a run in `folders`, a project at `project` with one exited
/// terminal session, selected (the one the "archive" action takes), and
/// archived ones whose drafts bring the state file to about `padding` bytes.
/// Returns the selected session's id.
inline Uuid saveStateToChange(const AppRun::Folders& folders, const std::filesystem::path& project,
                              std::size_t padding) {
  PersistedState state;
  state.repos.push_back(Repo{project.string(), project.filename().string(), 0});
  auto terminal = [&](const std::string& name) {
    return SessionRecord(Uuid::random(), project.string(), project.string(), "main", name, "", false,
                         SessionState::exited, std::nullopt, true);
  };
  state.sessions.push_back(terminal("the one to archive"));
  const Uuid chosen = state.sessions.front().id;
  constexpr std::size_t draftSize = 450 * 1024;
  for (std::size_t made = 0; made < padding; made += draftSize) {
    SessionRecord record = terminal("padding");
    record.archived = true;
    record.drafts = std::vector<std::string>{std::string(draftSize, 'd')};
    state.sessions.push_back(std::move(record));
  }
  state.save(folders.stateFile());
  Json::Value defaults = Json::Value::object();
  defaults["activeRepoRoot"] = project.string();
  defaults["seenVersion"] = ReleaseNotes::current();  // no What's New over the window
  defaults["selectedSessionId"] = chosen.upper();
  std::filesystem::create_directories(folders.defaultsFile().parent_path());
  std::ofstream(folders.defaultsFile()) << defaults.dump();
  return chosen;
}

/// Runs the app's action `name` over the session bus; true once the app has
/// run it, false when it did not answer.
inline bool activate(const std::string& name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  std::string path = "/" + std::string(PARLOWEN_APP_ID);
  std::replace(path.begin(), path.end(), '.', '/');
  GVariant* reply = g_dbus_connection_call_sync(bus, PARLOWEN_APP_ID, path.c_str(), "org.gtk.Actions", "Activate",
                                                g_variant_new("(sava{sv})", name.c_str(), nullptr, nullptr), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

/// Starts `argv` (its process in `pid`) and reads the first line it writes
/// to its standard output, a server telling where it listens; empty when it
/// wrote no line.
inline std::string startAndReadLine(const std::vector<std::string>& argv, pid_t& pid) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  UniqueFd reading(ends[0]), writing(ends[1]);
  Spawn::Options options;
  options.standardOutput = writing.get();
  pid = Spawn::start(argv, options);
  writing.reset();
  std::string line;
  char c = 0;
  while (::read(reading.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

/// An X server of the caller's own (Xvfb on a free display number), ended
/// with the object unless ended before.
class OwnDisplay {
 public:
  OwnDisplay() {
    // Xvfb writes the number once it listens.
    const std::string number =
        startAndReadLine({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, pid_);
    if (number.empty()) return;
    name_ = ":" + number;
    struct stat socket {};
    if (::stat(socketPath().c_str(), &socket) == 0) socketFile_ = {socket.st_dev, socket.st_ino};
  }
  ~OwnDisplay() { end(); }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  /// ":N"; empty when the server did not start.
  const std::string& name() const { return name_; }
  /// The socket its clients connect to.
  std::filesystem::path socketPath() const {
    return "/tmp/.X11-unix/X" + name_.substr(std::min<size_t>(1, name_.size()));
  }

  /// Whether this server's own socket file is still there. Its display
  /// number is free once it ends, and another test's server may take it at
  /// once, with a socket of the same name.
  bool socketRemains() const {
    struct stat socket {};
    if (::stat(socketPath().c_str(), &socket) != 0) return false;
    return std::pair(socket.st_dev, socket.st_ino) == socketFile_;
  }

  /// Ends the X server, as the end of a desktop session does: its clients'
  /// connections close at once. SIGTERM, on which it removes its socket and
  /// lock files; SIGKILL, and those files removed here, if it has not ended
  /// within a while.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!waitForExit(std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      removeServerFiles();
    }
    pid_ = -1;
  }

 private:
  bool waitForExit(std::chrono::milliseconds limit) {
    return waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) != 0; }, limit);
  }

  void removeServerFiles() const {
    if (name_.empty()) return;
    // Only its own: the number may be another server's by now.
    if (!socketRemains()) return;
    std::error_code ignored;
    std::filesystem::remove(socketPath(), ignored);
    std::filesystem::remove("/tmp/.X" + name_.substr(1) + "-lock", ignored);
  }

  pid_t pid_ = -1;
  std::string name_;
  std::pair<dev_t, ino_t> socketFile_{};
};

/// A D-Bus session bus of the caller's own (dbus-daemon), ended with the
/// object unless ended before.
class OwnBus {
 public:
  OwnBus() {
    // The daemon writes its address once it listens.
    address_ = startAndReadLine({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, pid_);
  }
  ~OwnBus() { end(); }
  OwnBus(const OwnBus&) = delete;
  OwnBus& operator=(const OwnBus&) = delete;

  /// For DBUS_SESSION_BUS_ADDRESS; empty when the daemon did not start.
  const std::string& address() const { return address_; }

  /// Ends the daemon, as the end of a desktop session does: its clients'
  /// connections close at once.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace AppRemote
