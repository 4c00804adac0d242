#pragma once
// The session host service: one instance per support folder (a lock file
// beside the socket), serving one client at a time over the socket (the
// newest wins), running each session in a PTYSession, replaying every kept
// session after the client's hello, and ending itself once it has had
// neither a client nor a running session for `idleExitDelay`. Owned by the
// program entry for the life of the process; runs on one thread, the
// default GLib main context's. The one piece of work that leaves it, the
// look at a new session's folder, goes through WorkerThreads (PTYSession)
// and comes back to it.
//
// Output of a session that was closed or replaced is dropped, never sent
// under the id of its successor.
//
// Flow control: messages for the client are written, or wait, in its
// connection, which counts the bytes it still holds. While more than 64 MiB
// wait, the sessions' terminals are not read; reading resumes below half of
// that. Replays after a hello are encoded one at a time, each once less than
// `replayBudget` waits, so a reconnect holds little more than the rings;
// output of a session whose replay is still to come is not sent, since the
// replay, taken later from the ring, holds it.
//
// Bounds: a session's replay still to come is not asked for twice, so a
// client that says hello again and again without reading holds at most one
// encoded replay and one still to come per session. A client whose
// connection holds more than queueLimit() all the same is dropped; its
// sessions keep running and are replayed to the next client. A `create`
// whose folder path or arguments would make frames too large is refused with
// an `error`.
//
// The socket file: checked every socketCheckSeconds; when the path is gone
// or holds another file, the host listens afresh there, so its sessions
// never become unreachable while it holds the lock. The lock file is checked
// with it and comes first: a deleted one is made again and locked before the
// host listens again, so an app never finds the socket served without it.
// Should another host have taken a new lock file meanwhile, this one leaves
// the path to it.

#include "HostError.h"
#include "PTYSession.h"
#include "base/FileLock.h"
#include "base/ScopedConnection.h"
#include "base/UniqueFd.h"
#include "wire/Protocol.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class FrameConnection;

class Host : public std::enable_shared_from_this<Host> {
 public:
  static std::shared_ptr<Host> create(std::string socketPath, std::string shell, std::string command,
                                      std::chrono::milliseconds idleExitDelay);
  ~Host();

  /// Run after the idle teardown and after `shutdown`; the program exits there.
  std::function<void()> onIdleExit;

  /// Creates the socket's folder (0700), takes the lock, checks that no other
  /// host answers, listens. Throws HostError::alreadyRunning when another
  /// host serves the folder, std::system_error or the connection's error for
  /// any other failure (nothing is left held).
  void start();
  /// Tears down from the main loop, without running onIdleExit.
  void stop();

  // Flow-control limits for what waits in the client's connection.
  static constexpr std::size_t pauseAbove = 64 * 1024 * 1024;
  static constexpr std::size_t resumeBelow = pauseAbove / 2;
  static constexpr std::size_t replayBudget = 1024 * 1024;
  /// How often the host looks whether its socket file is still the one it
  /// listens on, and listens afresh when it is not.
  static constexpr unsigned socketCheckSeconds = 1;
  /// How long `shutdown` waits for the sessions' processes: past the
  /// SIGTERM (0.5 s) and the SIGKILL (3.5 s) that follow the hang-up.
  static constexpr std::chrono::milliseconds shutdownLimit{4000};

  /// The longest folder path and the largest total of argument and setup
  /// words (each counted with its terminating zero) that `create` takes.
  static constexpr std::size_t maxFolderPathLength = 4095;
  static constexpr std::size_t maxArgumentBytes = 1024 * 1024;
  /// What the queue may hold besides one replay per session: the output
  /// allowed before reading pauses, twice over. Adjustable for tests.
  std::size_t queueAllowance = 2 * pauseAbove;
  /// Room in the queue for one session's replay: a full ring as base64 in
  /// JSON, with its mode preamble. Adjustable for tests.
  std::size_t replayAllowance = 4 * 1024 * 1024;
  /// The most the client's queue may hold before the client is dropped.
  std::size_t queueLimit() const { return queueAllowance + sessions_.size() * replayAllowance; }

  // Use create(); public only for std::make_shared.
  struct Token {};
  Host(Token, std::string socketPath, std::string shell, std::string command, std::chrono::milliseconds idleExitDelay);

 private:
  void takeLock();
  bool keepLock();
  void listenForClient();
  void watchListener();
  // A file's identity on disk; all zero when there is none.
  struct FileNode {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileNode&) const = default;
  };
  static FileNode nodeAt(const std::string& path);
  void watchSocketPath();
  void checkSocketPath();
  void acceptClient();
  void pauseAccepting();
  void adopt(UniqueFd fd);
  void onClientFrame(const FrameConnection* connection, std::span<const std::uint8_t> payload);
  void onClientClose(const FrameConnection* connection);
  void handle(std::span<const std::uint8_t> payload);
  void handleHello();
  void handleCreate(const ClientMessage::Create& create);
  void handleInput(const ClientMessage::Input& input);
  void handleResize(const ClientMessage::Resize& resize);
  void handleClose(const ClientMessage::Close& close);
  void handleShutdown();
  void awaitChildren(std::vector<pid_t> children);
  std::vector<std::string> argvFor(const ClientMessage::Create& create) const;
  std::shared_ptr<PTYSession> startSession(const ClientMessage::Create& create);
  bool isCurrent(const PTYSession& session) const;
  void onSessionOutput(const PTYSession& session, std::span<const std::uint8_t> chunk);
  void onSessionExit(const PTYSession& session, std::optional<std::int32_t> exitCode);
  void onSessionInputLost(const PTYSession& session, PTYProcess::InputLoss loss);
  std::optional<std::string> refusal(const ClientMessage::Create& create) const;
  void replay(const Uuid& id);
  void queueReplay(const Uuid& id);
  bool replayPending(const Uuid& id) const;
  void sendPendingReplay(const Uuid& id);
  void continueReplays();
  void send(const HostMessage& message);
  void sendPayload(Bytes&& payload);
  void onClientWritten();
  std::size_t clientQueue() const;
  void releaseDrainedMemory();
  void dropClient();
  void checkFlow();
  void setOutputPaused(bool paused);
  void scheduleIdleCheck();
  bool isIdle() const;
  void exitIfIdle();
  void teardown();

  std::string socketPath_;
  std::string shell_;
  std::string command_;
  std::chrono::milliseconds idleExitDelay_;
  std::shared_ptr<FrameConnection> client_;
  // Whether the current client has sent its first message. Until then the
  // host sends it nothing, so its hello comes first on every connection;
  // output meanwhile is in the rings and reaches the client in the replay.
  bool clientSpoke_ = false;
  // Sessions whose replay the current client is still to get, in order.
  std::deque<Uuid> pendingReplays_;
  std::size_t sentSinceTrim_ = 0;  // bytes queued for clients since memory was last released
  std::unordered_map<Uuid, std::shared_ptr<PTYSession>> sessions_;
  std::vector<Uuid> order_;
  bool outputPaused_ = false;
  std::optional<FileLock> lock_;
  UniqueFd listenFd_;
  FileNode listenedNode_;  // the socket file listenFd_ was bound to
  // Declared after the descriptors they watch, so they go first.
  ScopedConnection acceptWatch_;
  ScopedConnection acceptPause_;
  ScopedConnection socketCheck_;
  ScopedConnection idleTimer_;
  ScopedConnection trimTimer_;
  ScopedConnection shutdownWatch_;
};
