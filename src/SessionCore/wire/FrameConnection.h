#pragma once
// One end of a connected Unix-domain stream socket that carries whole
// messages as frames: a 4-byte big-endian payload length, then the payload.
//
// Owner and lifetime: always held by std::shared_ptr (make one with
// create()). The app's host client and the host's client slot own theirs.
// The descriptor's watches (GLib sources on the connection's main context)
// refer to the connection weakly; they share the descriptor with it, so the
// descriptor is closed only after the connection has let go of it AND every
// source on it is gone. Work posted by send() and close() holds the
// connection strongly until it has run.
//
// Context: every read, write, parse, source handler, onFrame and onClose runs
// on the main context given to create() (the default one unless stated). Only
// send() and close() may be called from other threads; they post their work
// to that context in call order, never block, and never run it inline. Drop
// the last reference on the context's thread (the destructor removes the
// sources).
//
// Ends: the connection ends by itself (peer closed, read or write failure, a
// frame over maxFrameLength), and then calls onClose once; or by close(),
// which never calls onClose. Either way unsent and unparsed bytes are
// discarded. Dropping the last reference without close() ends it quietly too.

#include "base/Bytes.h"
#include "base/ScopedConnection.h"
#include "base/UniqueFd.h"

#include <glibmm/main.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

/// Why a socket could not be opened by FrameConnection::connect or listen.
class FrameError : public std::exception {
 public:
  enum class Kind { socket, pathTooLong, foreignPeer };

  /// A socket, bind, chmod, listen or connect call failed with `errorNumber`.
  static FrameError socket(int errorNumber) { return FrameError(Kind::socket, errorNumber); }
  /// The path does not fit a socket address (FrameConnection::maxPathLength).
  static FrameError pathTooLong() { return FrameError(Kind::pathTooLong, 0); }
  /// The socket is served by a process of another user.
  static FrameError foreignPeer() { return FrameError(Kind::foreignPeer, 0); }

  Kind kind() const { return kind_; }
  /// The errno of a `socket` error; 0 for the others.
  int errorNumber() const { return errorNumber_; }
  const char* what() const noexcept override { return text_.c_str(); }

  bool operator==(const FrameError& other) const {
    return kind_ == other.kind_ && errorNumber_ == other.errorNumber_;
  }

 private:
  FrameError(Kind kind, int errorNumber);

  Kind kind_;
  int errorNumber_;
  std::string text_;
};

class FrameConnection : public std::enable_shared_from_this<FrameConnection> {
  struct Private {
    explicit Private() = default;
  };

 public:
  /// The largest payload a receiver accepts; a longer announced length ends
  /// the connection, so send() refuses to send one.
  static constexpr std::size_t maxFrameLength = 16 * 1024 * 1024;
  /// Linux's socket path limit: the path field holds 108 bytes including the
  /// terminating zero.
  static constexpr std::size_t maxPathLength = sizeof(sockaddr_un::sun_path) - 1;
  static constexpr std::size_t readBufferSize = 256 * 1024;
  static constexpr int listenBacklog = 16;

  /// Called once per complete frame, in arrival order, with its own copy of
  /// the payload (a handler may run a nested main loop; more frames can
  /// arrive meanwhile).
  using FrameHandler = std::function<void(const Bytes& payload)>;
  using CloseHandler = std::function<void()>;

  /// Adopts a connected stream socket: makes it non-blocking and close-on-exec.
  /// No I/O yet; set the handlers, then start().
  static std::shared_ptr<FrameConnection> create(
      UniqueFd fd, Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default());

  FrameConnection(Private, UniqueFd fd, Glib::RefPtr<Glib::MainContext> context);
  ~FrameConnection();
  FrameConnection(const FrameConnection&) = delete;
  FrameConnection& operator=(const FrameConnection&) = delete;

  /// Set on the context's thread before start().
  FrameHandler onFrame;
  /// Called once when the connection ends by itself; never after close().
  CloseHandler onClose;

  /// Starts watching the socket. Once, on the context's thread.
  void start();

  /// Queues one frame carrying `payload`. Any thread; never blocks. Dropped
  /// silently once the connection has ended. Throws std::length_error when
  /// the payload is longer than maxFrameLength, which the peer would refuse.
  void send(std::span<const std::uint8_t> payload);

  /// As send(), but called on the context's thread (the one that called
  /// start()) it writes the frame at once, as far as the socket takes it,
  /// when nothing sent before is still waiting; the rest waits as with
  /// send(). So a frame leaves before the caller goes on with slow work.
  /// Never runs a handler inline: a failed write is found by the posted work.
  void sendNow(std::span<const std::uint8_t> payload);

  /// Ends the connection without draining and without onClose. Any thread;
  /// takes effect when the posted work runs, after earlier send()s. Calling
  /// it again, or after the connection ended, does nothing.
  void close();

  /// Whether the process at the other end of the socket `fd` runs as this
  /// process's effective user (SO_PEERCRED).
  static bool peerIsOwnUser(int fd);

  /// Opens a blocking, close-on-exec client socket connected to `path`.
  /// Throws FrameError::pathTooLong before any socket exists, else
  /// FrameError::socket with the failing call's errno.
  static UniqueFd connect(const std::string& path);

  /// Creates a non-blocking, close-on-exec listening socket at `path` (mode
  /// 0600, backlog 16), replacing a file already there (not a folder).
  /// Accepting is the caller's business. Throws as connect() does.
  static UniqueFd listen(const std::string& path);

  /// The socket address that connect() and listen() use for `path`.
  static sockaddr_un address(const std::string& path);

 private:
  struct Posted {
    Bytes frame;
    bool closes = false;
  };

  static Bytes framed(std::span<const std::uint8_t> payload);
  bool writesNow();
  void post(Posted posted);
  void runPosted();
  void readAvailable();
  void parseFrames();
  void deliver(const Bytes& payload);
  void notifyClose() noexcept;
  void flush();
  void armWriter();
  void append(Bytes frame);
  void teardown(bool notify);
  void runGuarded(void (FrameConnection::*step)()) noexcept;
  ScopedConnection watch(Glib::IOCondition condition, void (FrameConnection::*step)());

  Glib::RefPtr<Glib::MainContext> context_;
  // Shared with the watches' handlers: the descriptor closes when the last of
  // them lets go, i.e. after every source on it has been destroyed.
  std::shared_ptr<const UniqueFd> fd_;
  ScopedConnection readWatch_;
  ScopedConnection writeWatch_;  // exists only while the socket pushes back
  Bytes inbox_;
  // Bytes at the front of inbox_ already delivered; removed once per parse
  // pass. A member, so a parse pass run by a nested main loop inside onFrame
  // goes on where the outer pass stands.
  std::size_t inboxConsumed_ = 0;
  int parseDepth_ = 0;
  Bytes readBuffer_;
  Bytes outbox_;
  std::size_t outOffset_ = 0;
  bool started_ = false;
  bool closed_ = false;
  std::thread::id contextThread_;  // set by start()

  std::mutex postedMutex_;  // guards the two members below; any thread
  std::deque<Posted> posted_;
  bool drainScheduled_ = false;
};
