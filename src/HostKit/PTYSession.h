#pragma once
// One session of the host: a child process on its own pseudo-terminal with
// the last 2 MiB of its output (ByteRing) and the terminal modes switched on
// by output that has left the ring (TerminalModes), so the session can be
// shown again to a client that connects later. Owned by the Host, which
// feeds it input and size changes; runs on the host's main context.
//
// The session has ended (`running` false) once its exit was reported, it was
// terminated, or its start failed; from then on the process's reports are
// ignored, but output still read enters the ring and goes to `onOutput`.

#include "ByteRing.h"
#include "PTYProcess.h"
#include "TerminalModes.h"
#include "wire/Protocol.h"

#include <sys/ioctl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class PTYSession : public std::enable_shared_from_this<PTYSession> {
 public:
  /// Each handler is told which session reports, so its owner can tell a
  /// session from the one that replaced it under the same id.
  using OutputHandler = std::function<void(const PTYSession&, std::span<const std::uint8_t>)>;
  /// Called once, when the child ended by itself or the start failed; never after terminate().
  using ExitHandler = std::function<void(const PTYSession&, std::optional<std::int32_t>)>;

  /// Told when input for the session was refused or dropped (see PTYProcess::write).
  using InputLossHandler = std::function<void(const PTYSession&, PTYProcess::InputLoss)>;

  static constexpr std::size_t ringCapacity = 2 * 1024 * 1024;

  /// Starts `argv` (argv[0] a path) in `cwd` with exactly `environment` on a
  /// terminal of cols x rows (each clamped to 0...65535). The folder is
  /// looked at off the main thread (one on a stalled mount would hold every
  /// session's output up), so the child starts a little later, from the
  /// main context: `onStarted` says so. Never fails: a folder that is
  /// missing or no folder, or no child made, is told through `onStarted`
  /// (not running, no process), then `onOutput` ("parlowen: " notice line)
  /// and `onExit` without a code. A child that cannot become its program
  /// (the folder cannot be entered, the exec fails) gets the same notice
  /// line just before its exit with status 127.
  static std::shared_ptr<PTYSession> start(const Uuid& id, const std::string& cwd, const std::vector<std::string>& argv,
                                           const std::vector<std::string>& environment, std::int64_t cols,
                                           std::int64_t rows, OutputHandler onOutput, ExitHandler onExit);

  const Uuid& id() const { return id_; }
  HostSessionInfo info() const;
  bool running() const { return running_; }
  /// The terminal's size as last set while running; pixel fields 0.
  const winsize& size() const { return size_; }

  /// The mode preamble followed by the ring's contents.
  Bytes replay() const;
  /// The ring's contents alone.
  Bytes scrollback() const { return ring_.contents(); }

  /// Input for the terminal, whether or not the session runs: while the
  /// folder is looked at it waits for the child (bounded as PTYProcess
  /// bounds it); dropped when the child is gone, and told to onInputLost
  /// when the session ends before its child started.
  void write(std::span<const std::uint8_t> bytes);
  /// Set by the owner after start(); main context.
  InputLossHandler onInputLost;
  /// Called once the child started or the start failed (then `info()` says
  /// so); not after terminate(). Set by the owner after start(); main context.
  std::function<void(const PTYSession&)> onStarted;
  /// Whether the folder is still being looked at: no child yet.
  bool starting() const { return starting_; }
  /// Applies a new size and sends SIGWINCH, while running; before the child
  /// started, it starts at that size.
  void resize(std::int64_t cols, std::int64_t rows);
  /// While running: SIGHUP now, SIGTERM 0.5 s later, silently; the session
  /// stays alive until then. Releasing it later escalates (see PTYProcess).
  void terminate();

  /// Flow control for a client that cannot keep up: stop and resume reading.
  void pauseOutput() { process_->pauseReading(); }
  void resumeOutput() { process_->resumeReading(); }

  // Use start(); public only for std::make_shared.
  struct Token {};
  PTYSession(Token, const Uuid& id, std::string cwd, std::int64_t cols, std::int64_t rows, OutputHandler onOutput,
             ExitHandler onExit);

 private:
  void launch(std::vector<std::string> argv, std::vector<std::string> environment);
  void launchIn(int folderError, const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  void reportFailedStart(StartFailure failure);
  void handleOutput(std::span<const std::uint8_t> chunk);
  void handleExit(std::optional<std::int32_t> exitCode);

  Uuid id_;
  std::string cwd_;
  winsize size_{};
  OutputHandler onOutput_;
  ExitHandler onExit_;
  ByteRing ring_{ringCapacity};
  TerminalModes modes_;
  bool running_ = true;
  bool starting_ = true;
  std::optional<std::int32_t> exitCode_;
  std::unique_ptr<PTYProcess> process_;
};
