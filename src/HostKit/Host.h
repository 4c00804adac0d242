#pragma once
// The session host service: one instance per support folder (a lock file
// beside the socket), serving one client at a time over the socket (the
// newest wins), running each session in a PTYSession, replaying every kept
// session after the client's hello, and ending itself once it has had
// neither a client nor a running session for `idleExitDelay`. Owned by the
// program entry for the life of the process; single-threaded, on the
// default GLib main context.
//
// Output of a session that was closed or replaced is dropped, never sent
// under the id of its successor.
//
// Flow control: messages for the client wait in the host's own queue and are
// handed to the connection only when its socket has room, at most
// `handBudget` bytes between two turns of its writer, so the connection
// itself holds little more than that. While more than 64 MiB wait in the queue, the
// sessions' terminals are not read; reading resumes below half of that.
//
// Bounds: a session's replay supersedes its replay and output still waiting
// in the queue, and a hello the hello still waiting, so a client that asks
// again and again without reading holds one copy of each. A client whose
// queue passes queueLimit() all the same is dropped; its sessions keep
// running and are replayed to the next client. A `create` whose folder path
// or arguments would make frames too large is refused with an `error`.

#include "HostError.h"
#include "PTYSession.h"
#include "base/ScopedConnection.h"
#include "base/UniqueFd.h"
#include "wire/Protocol.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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

  // Flow-control limits for the client's send queue.
  static constexpr std::size_t pauseAbove = 64 * 1024 * 1024;
  static constexpr std::size_t resumeBelow = pauseAbove / 2;
  static constexpr std::size_t handBudget = 1024 * 1024;
  /// How long `shutdown` waits for the sessions' processes: past the
  /// SIGTERM (0.5 s) and the SIGKILL (3.5 s) that follow the hang-up.
  static constexpr std::chrono::milliseconds shutdownLimit{4000};
  /// Room in the queue for one session's replay: a full ring as base64 in
  /// JSON, with its mode preamble.
  static constexpr std::size_t replayAllowance = 4 * 1024 * 1024;
  /// The longest folder path and the largest total of argument and setup
  /// words (each counted with its terminating zero) that `create` takes.
  static constexpr std::size_t maxFolderPathLength = 4095;
  static constexpr std::size_t maxArgumentBytes = 1024 * 1024;
  /// What the queue may hold besides one replay per session: the output
  /// allowed before reading pauses, twice over. Adjustable for tests.
  std::size_t queueAllowance = 2 * pauseAbove;
  /// The most the client's queue may hold before the client is dropped.
  std::size_t queueLimit() const { return queueAllowance + sessions_.size() * replayAllowance; }

  // Use create(); public only for std::make_shared.
  struct Token {};
  Host(Token, std::string socketPath, std::string shell, std::string command, std::chrono::milliseconds idleExitDelay);

 private:
  void takeLock();
  void listenForClient();
  void watchListener();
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
  // What a queued message is: a hello replaces a hello still queued, a
  // session's replay its replay and output still queued.
  enum class Queued { other, hello, replay, output };
  struct Outgoing {
    Bytes payload;
    Queued kind = Queued::other;
    std::optional<Uuid> session;  // of a replay or output
  };
  void send(const HostMessage& message, Queued kind = Queued::other, const std::optional<Uuid>& session = std::nullopt);
  void dropSuperseded(Queued kind, const std::optional<Uuid>& session);
  Outgoing* findQueued(Queued kind);
  void awaitClientRoom();
  void pump();
  void handFront();
  void releaseDrainedMemory();
  bool clientHasRoom() const;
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
  int clientFd_ = -1;  // the client's socket, owned by client_; watched for room
  std::deque<Outgoing> outgoing_;
  std::size_t outgoingBytes_ = 0;
  std::size_t handedThisTurn_ = 0;
  std::size_t queuePeak_ = 0;  // the most that waited since memory was last released
  std::unordered_map<Uuid, std::shared_ptr<PTYSession>> sessions_;
  std::vector<Uuid> order_;
  bool outputPaused_ = false;
  UniqueFd lockFd_;
  UniqueFd listenFd_;
  // Declared after the descriptors they watch, so they go first.
  ScopedConnection acceptWatch_;
  ScopedConnection acceptPause_;
  ScopedConnection idleTimer_;
  ScopedConnection clientRoom_;
  ScopedConnection trimTimer_;
  ScopedConnection shutdownWatch_;
};
