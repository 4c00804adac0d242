#pragma once
// The app's end of the link to the session host: connects to the host's
// socket, starting the host program when nobody answers there, greets it with
// the protocol version, sends ClientMessages as frames and hands every frame
// that reads as a HostMessage to its owner.
//
// Owner: the session store, through std::shared_ptr; it makes a new client for
// every connection attempt (connect() once per object). The client owns its
// FrameConnection; the connection's handlers and the retry timer refer to the
// client weakly. Context: connect(), send() and close() on the thread of the
// main context given to create(); onMessage, onDisconnect and
// onConnectFailed run there too. Nothing here waits on the socket: a host
// that is stopped (a debugger, a process stuck in the kernel) takes no
// connection, and its full queue would block a waiting connect for ever.
//
// A host started by connect() is this process's child but is not owned by
// the client: a child watch on the main context reaps it whenever it exits,
// even after the client is gone.

#include "base/ScopedConnection.h"
#include "base/UniqueFd.h"
#include "wire/FrameConnection.h"
#include "wire/Protocol.h"

#include <glibmm/main.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

/// The host program could not be started; the text says why.
struct HostLaunchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// No host could start: the lock beside its socket, which keeps a second
/// host away, cannot be opened (a folder in its place, a file this user
/// cannot open); the text names it and says why.
struct HostLockError : std::runtime_error {
  HostLockError(const std::string& problem, std::string lockPath)
      : std::runtime_error(problem), lock(std::move(lockPath)) {}
  /// The lock's path, which the problem names.
  std::string lock;
};

/// A host is there (it holds the socket's lock, or its queue is full) but
/// took no connection in all the attempts: stopped, or stuck.
struct HostNotAnswering : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HostClient : public std::enable_shared_from_this<HostClient> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static constexpr int connectAttempts = 30;
  static constexpr std::chrono::milliseconds connectRetryDelay{100};
  /// The longest a turn of the main loop hands the host's messages over
  /// for: half a frame of the window at 60 Hz. The rest of a burst (a
  /// hello's replays of a thousand sessions, their exits) waits for the
  /// next turns, after the window's frame is drawn.
  static constexpr std::chrono::microseconds deliveryBudget{8000};

  /// `hostExecutable`: the program to start when the socket does not answer;
  /// none means never start one. No I/O yet.
  static std::shared_ptr<HostClient> create(std::string socketPath, std::optional<std::filesystem::path> hostExecutable,
                                            Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default());

  /// `parlowen-host` beside this program's own executable; none when that
  /// cannot be found out.
  static std::optional<std::filesystem::path> bundledHostExecutable();

  HostClient(Private, std::string socketPath, std::optional<std::filesystem::path> hostExecutable,
             Glib::RefPtr<Glib::MainContext> context);
  HostClient(const HostClient&) = delete;
  HostClient& operator=(const HostClient&) = delete;

  /// Called for each frame that reads as a host message; others are dropped.
  std::function<void(const HostMessage&)> onMessage;
  /// Called once when the link ends by itself; never after close().
  std::function<void()> onDisconnect;
  /// Called once when connect() gives up, with why: FrameError (pathTooLong
  /// at once, never starting a host; foreignPeer when another user's process
  /// serves the socket; else the last attempt's error), HostLaunchError,
  /// HostLockError or HostNotAnswering. Never after close().
  std::function<void(std::exception_ptr)> onConnectFailed;

  /// Opens the link and queues the hello, without waiting: a socket that
  /// takes the connection at once is connected on return. When it does not
  /// and a host program is known, starts it (no arguments, standard streams
  /// on /dev/null, this process's environment and folder) unless a host
  /// holds the socket's lock, and tries again on the main context up to
  /// connectAttempts times, connectRetryDelay apart. A failure known at once
  /// (no host program to start, a path too long, a foreign peer, a launch
  /// that failed) reaches onConnectFailed before connect() returns.
  void connect();

  /// connect() is still trying.
  bool connecting() const { return attemptsLeft_ > 0; }

  /// Sends one message; does nothing without a link or when it cannot be encoded.
  void send(const ClientMessage& message);

  /// Ends the link without onDisconnect.
  void close();

  /// Hands over now every message read and not yet handed over (nothing
  /// from inside onMessage, after which the rest follows anyway).
  void deliverRead();

  bool connected() const { return connection_ != nullptr; }

  /// A handle on the process of the host this client reached (a pidfd,
  /// HostPresence::processBehind), kept after the link ends: whether that
  /// host still runs. None before a connection, or when the kernel gave none.
  std::shared_ptr<const UniqueFd> hostProcess() const { return hostProcess_; }

 private:
  void launchHost(const std::filesystem::path& executable);
  /// One attempt, adopting the socket when it connected. Throws FrameError.
  void attempt();
  bool hostGone(const FrameError& error) const;
  bool launchAfterHostWent();
  /// A retry of the timer; true to try again.
  bool retry();
  void fail(std::exception_ptr error);
  void adopt(UniqueFd fd);
  void handleFrame(const Bytes& payload);
  void handleClose();

  std::string socketPath_;
  std::optional<std::filesystem::path> hostExecutable_;
  Glib::RefPtr<Glib::MainContext> context_;
  std::shared_ptr<FrameConnection> connection_;
  std::shared_ptr<const UniqueFd> hostProcess_;
  int attemptsLeft_ = 0;
  /// A host holds the lock, or its queue was full: it is there, not answering.
  bool hostThere_ = false;
  ScopedConnection retry_;
};
