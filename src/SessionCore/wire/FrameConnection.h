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
// Context: every read, write, parse, source handler, onFrame, onWritten and
// onClose runs on the main context given to create() (the default one unless
// stated). Only send(), close() and queuedBytes() may be called from other
// threads; send() and close() post their work to that context in call order
// and never block. On the thread that owns the context, a send() with nothing
// queued before it writes at once what the socket takes (a keystroke's echo
// need not wait for another turn of the loop); it never calls a handler. Drop
// the last reference on the context's thread (the destructor removes the
// sources).
//
// Pace: by default every frame a read brings is delivered in the turn of the
// main loop that read it. With a delivery budget, a turn delivers frames
// until the budget is spent (at least one), and the rest wait for the next
// turns, each after the window's frame is drawn (at the latest after
// deliveryBackstop, when drawing never ends); nothing more is read from
// the socket meanwhile, so what waits is at most one read. A connection
// that ends by itself delivers what it read before it says so.
//
// Memory: each payload is held once, from send() until its last byte is
// written; queuedBytes() tells how much is held, so an owner can stop
// producing while a peer does not read.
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

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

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

  bool operator==(const FrameError& other) const { return kind_ == other.kind_ && errorNumber_ == other.errorNumber_; }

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
  /// With a delivery budget, the longest frames read wait for their turn
  /// while the loop has work of a higher priority (drawing) all the time.
  static constexpr std::chrono::milliseconds deliveryBackstop{33};
  static constexpr int listenBacklog = 16;

  /// Called once per complete frame, in arrival order, with its own copy of
  /// the payload (a handler may run a nested main loop; more frames can
  /// arrive meanwhile, and are delivered once it has returned).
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
  /// Called after the connection's own sources wrote queued bytes to the
  /// socket (never from inside send()); queuedBytes() tells what is left.
  std::function<void()> onWritten;

  /// Starts watching the socket. Once, on the context's thread.
  void start();

  /// The longest a turn of the main loop delivers frames for; none (zero,
  /// the default) delivers all that a read brought. On the context's thread.
  void setDeliveryBudget(std::chrono::microseconds budget) { deliveryBudget_ = budget; }
  /// Delivers now every whole frame read and not yet delivered (on the
  /// context's thread; nothing from inside onFrame, where the rest follows
  /// once the handler returns).
  void deliverRead();
  /// Whole frames were read that wait for a later turn.
  bool deliveryWaits() const { return deliveryWatch_.connected(); }

  /// Queues one frame carrying `payload`. Any thread; never blocks. Dropped
  /// silently once the connection has ended. Throws std::length_error when
  /// the payload is longer than maxFrameLength, which the peer would refuse.
  void send(Bytes&& payload);
  /// The same with a copy of `payload`.
  void send(std::span<const std::uint8_t> payload) { send(Bytes(payload.begin(), payload.end())); }

  /// Bytes handed to send() and not yet written to the socket, frame
  /// headers included. Any thread.
  std::size_t queuedBytes() const { return queued_.load(std::memory_order_relaxed); }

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
  /// The same without waiting: a listener whose queue is full (a stopped
  /// process takes no connection) refuses at once with EAGAIN. The socket
  /// is left non-blocking.
  static UniqueFd connectWithoutWaiting(const std::string& path);

  /// Creates a non-blocking, close-on-exec listening socket at `path` (mode
  /// 0600, backlog 16), replacing a file already there (not a folder).
  /// Accepting is the caller's business. Throws as connect() does.
  static UniqueFd listen(const std::string& path);

  /// The socket address that connect() and listen() use for `path`.
  static sockaddr_un address(const std::string& path);

 private:
  // One frame: its length field and its payload, or a close request.
  struct Frame {
    std::array<std::uint8_t, 4> header{};
    Bytes payload;
    bool closes = false;
    std::size_t size() const { return header.size() + payload.size(); }
  };
  enum class Written { all, blocked, failed };

  bool mayWriteAtOnce();
  void post(Frame frame);
  void runPosted();
  void readAvailable();
  void parseFrames();
  /// Past the budget: the rest of what was read waits for a later turn.
  void pauseDelivery();
  void resumeDelivery();
  void deliver(const Bytes& payload);
  void notifyClose() noexcept;
  void notifyWritten() noexcept;
  void flush();
  Written writeQueued();
  void consume(std::size_t written);
  void armWriter();
  void teardown(bool notify);
  void runGuarded(void (FrameConnection::*step)()) noexcept;
  /// A watch whose handler may run again inside itself (from a nested main
  /// loop) stays in the poll set while it runs.
  enum class Recursion { allowed, refused };
  ScopedConnection watch(Glib::IOCondition condition, void (FrameConnection::*step)(), Recursion recursion);
  void watchReading();

  Glib::RefPtr<Glib::MainContext> context_;
  // Shared with the watches' handlers: the descriptor closes when the last of
  // them lets go, i.e. after every source on it has been destroyed.
  std::shared_ptr<const UniqueFd> fd_;
  ScopedConnection readWatch_;
  ScopedConnection writeWatch_;  // exists only while the socket pushes back
  // Exist only while whole frames read wait for a later turn.
  ScopedConnection deliveryWatch_;
  ScopedConnection deliveryBackstop_;
  std::chrono::microseconds deliveryBudget_{0};
  bool unbounded_ = false;  // deliverRead: every frame at once
  Bytes inbox_;
  // Bytes at the front of inbox_ already delivered; removed once per parse
  // pass. A member, so a parse pass run by a nested main loop inside onFrame
  // goes on where the outer pass stands.
  std::size_t inboxConsumed_ = 0;
  int parseDepth_ = 0;
  Bytes readBuffer_;
  std::deque<Frame> outbox_;
  std::size_t outOffset_ = 0;    // bytes of the outbox's first frame already written
  std::size_t outboxBytes_ = 0;  // bytes in the outbox not yet written
  bool started_ = false;
  bool closed_ = false;
  std::atomic<std::size_t> queued_ = 0;  // posted or in the outbox, not yet written

  std::mutex postedMutex_;  // guards the two members below; any thread
  std::deque<Frame> posted_;
  bool drainScheduled_ = false;
};
