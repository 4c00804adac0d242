#pragma once
// The real parlowen-host program run by a test on a private support folder:
// started with the test's environment plus `VIZARIZE_VOVORUD_EZU` and the
// given overrides, its standard error kept in a file that has no name, so
// nothing is left behind however the test ends. The destructor kills it and
// every session process it was seen to start, so no process outlives the
// test.

#include "Waits.h"
#include "base/UniqueFd.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class HostProcess {
 public:
  /// Starts `program` (by default PARLOWEN_BIN_DIR/parlowen-host) with the
  /// support folder `supportDir`; as `user` (and the group of the same
  /// number) when given, which needs root.
  HostProcess(const std::filesystem::path& supportDir, const std::map<std::string, std::string>& environment = {},
              std::optional<uid_t> user = std::nullopt, const std::filesystem::path& program = defaultProgram());
  static std::filesystem::path defaultProgram();
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::filesystem::path socketPath() const { return supportDir_ / "host.sock"; }

  /// Waits until the host accepts connections on its socket; false after
  /// `timeout`, or as soon as the host has ended.
  bool waitUntilListening(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  /// Waits for the program to exit; its exit status, or none when it did
  /// not exit in time or was ended by a signal.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool exited() const { return exited_; }
  /// What it wrote to standard error so far.
  std::string standardError() const;

  /// The host's resident memory now (VmRSS); 0 once it is gone.
  std::size_t residentBytes() const;
  /// The CPU time the host has used so far, user and system.
  std::chrono::milliseconds cpuTime() const;

  /// A session process to kill at the end as well.
  void adopt(pid_t sessionPid) { sessionPids_.push_back(sessionPid); }

 private:
  std::filesystem::path supportDir_;
  UniqueFd errorFile_;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::optional<int> status_;
  std::vector<pid_t> sessionPids_;
};

/// Connects to the socket at `socketPath` until its listen queue is full, as
/// earlier starts that gave up on a stopped host leave it; the connections,
/// to hold while the queue must stay full.
std::vector<UniqueFd> fillListenQueue(const std::filesystem::path& socketPath);

/// A stopped process (SIGSTOP) goes on (SIGCONT) after `after` from another
/// thread, or at once when this is destroyed: a test of code that would
/// wait on it for ever ends instead of hanging.
class ContinueLater {
 public:
  ContinueLater(pid_t pid, std::chrono::milliseconds after);
  ~ContinueLater();
  ContinueLater(const ContinueLater&) = delete;
  ContinueLater& operator=(const ContinueLater&) = delete;

 private:
  std::jthread thread_;
};

/// Whether `user` (with the group of the same number) may execute `program`:
/// a build inside a folder only its owner can enter (a clone in root's home)
/// is out of another user's reach. Needs root.
bool userCanExecute(uid_t user, const std::filesystem::path& program);

/// The host program as `user` can run it: the built one when that user can
/// reach it, else a copy in `folder`; none when that user cannot run the copy
/// either. Needs root.
std::optional<std::filesystem::path> hostProgramFor(uid_t user, const std::filesystem::path& folder);
