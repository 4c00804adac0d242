#include "Host.h"

#include "base/Files.h"
#include "base/Guarded.h"
#include "base/PostTask.h"
#include "wire/FrameConnection.h"
#include "wire/Launch.h"

#include <glibmm/main.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// A drained queue that had held this much gives its memory back.
constexpr std::size_t trimAfter = 8 * 1024 * 1024;
constexpr unsigned trimDelayMilliseconds = 500;
// How long accepting rests when the process or system is out of descriptors:
// the listening socket stays readable, so retrying at once would spin.
constexpr unsigned acceptPauseMilliseconds = 100;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

bool isOwnUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// Keeps a connection alive until the main loop is back, so none is destroyed
// inside one of its own callbacks. At the default priority, since busy
// terminals would hold off idle-priority work indefinitely.
void releaseLater(std::shared_ptr<FrameConnection> connection) {
  if (connection) postTask(Glib::MainContext::get_default(), "Host: release a client", [connection] {});
}

}  // namespace

std::shared_ptr<Host> Host::create(std::string socketPath, std::string shell, std::string command,
                                   std::chrono::milliseconds idleExitDelay) {
  return std::make_shared<Host>(Token{}, std::move(socketPath), std::move(shell), std::move(command), idleExitDelay);
}

Host::Host(Token, std::string socketPath, std::string shell, std::string command,
           std::chrono::milliseconds idleExitDelay)
    : socketPath_(std::move(socketPath)),
      shell_(std::move(shell)),
      command_(std::move(command)),
      idleExitDelay_(idleExitDelay) {}

Host::~Host() {
  if (client_) client_->close();
}

// ---- start-up

void Host::start() {
  Files::createFolders(std::filesystem::path(socketPath_).parent_path());
  takeLock();
  try {
    listenForClient();
  } catch (...) {
    lockFd_.reset();
    throw;
  }
}

// Only a lock held elsewhere means another host runs; a lock file that
// cannot be opened or locked is a failure to report, not a reason to keep quiet.
void Host::takeLock() {
  const std::string path = socketPath_ + ".lock";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) throw HostError::alreadyRunning;
    throw std::system_error(errno, std::generic_category(), "cannot lock " + path);
  }
  lockFd_ = std::move(fd);
}

void Host::listenForClient() {
  bool answered = false;
  try {
    UniqueFd probe = FrameConnection::connect(socketPath_);
    answered = true;
  } catch (...) {
    // Nobody answers (or the path cannot even be addressed): listen decides.
  }
  if (answered) throw HostError::alreadyRunning;
  listenFd_ = FrameConnection::listen(socketPath_);
  watchListener();
  postTask(Glib::MainContext::get_default(), "Host: first idle check", weak_from_this(),
           [](Host& self) { self.scheduleIdleCheck(); });
}

void Host::stop() {
  postTask(Glib::MainContext::get_default(), "Host: stop", [self = shared_from_this()] { self->teardown(); });
}

// ---- clients

void Host::watchListener() {
  acceptWatch_ = Glib::signal_io().connect(
      [accept = whileAlive("Host: accept", weak_from_this(), [](Host& self) { self.acceptClient(); })](
          Glib::IOCondition) {
        accept();
        return true;
      },
      listenFd_.get(), Glib::IOCondition::IO_IN);
}

void Host::acceptClient() {
  UniqueFd fd(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting();
    return;
  }
  // The socket's mode and folder already keep others out; this holds even
  // where they were loosened.
  if (!isOwnUser(fd.get())) return;
  adopt(std::move(fd));
}

void Host::pauseAccepting() {
  acceptWatch_.disconnect();
  acceptPause_ = Glib::signal_timeout().connect(
      [listen = whileAlive("Host: accept again", weak_from_this(), [](Host& self) { self.watchListener(); })] {
        listen();
        return false;
      },
      acceptPauseMilliseconds);
}

void Host::adopt(UniqueFd fd) {
  dropClient();
  const int clientFd = fd.get();
  auto connection = FrameConnection::create(std::move(fd));
  const FrameConnection* identity = connection.get();
  connection->onFrame = whileAlive("Host: client message", weak_from_this(),
                                   [identity](Host& self, const Bytes& payload) { self.onClientFrame(identity, payload); });
  connection->onClose =
      whileAlive("Host: client closed", weak_from_this(), [identity](Host& self) { self.onClientClose(identity); });
  client_ = connection;
  clientFd_ = clientFd;
  clientSpoke_ = false;
  idleTimer_.disconnect();
  connection->start();
}

// What was still queued for a client goes with it.
void Host::dropClient() {
  clientRoom_.disconnect();
  outgoing_.clear();
  outgoingBytes_ = 0;
  handedThisTurn_ = 0;
  clientFd_ = -1;
  if (client_) {
    client_->close();
    releaseLater(std::move(client_));
  }
  checkFlow();
}

void Host::onClientFrame(const FrameConnection* connection, std::span<const std::uint8_t> payload) {
  if (client_.get() != connection) return;
  clientSpoke_ = true;
  handle(payload);
}

void Host::onClientClose(const FrameConnection* connection) {
  if (client_.get() != connection) return;
  dropClient();
  scheduleIdleCheck();
}

// ---- messages

void Host::handle(std::span<const std::uint8_t> payload) {
  std::optional<ClientMessage> message;
  try {
    message = Protocol::readClientMessage(payload);
  } catch (const Json::ReadError&) {
    send(HostMessage::Error{Protocol::unreadableMessage});
    return;
  }
  std::visit(Overloaded{
                 [&](const ClientMessage::Hello&) { handleHello(); },
                 [&](const ClientMessage::Create& create) { handleCreate(create); },
                 [&](const ClientMessage::Input& input) { handleInput(input); },
                 [&](const ClientMessage::Resize& resize) { handleResize(resize); },
                 [&](const ClientMessage::Close& close) { handleClose(close); },
                 [&](const ClientMessage::Shutdown&) { handleShutdown(); },
             },
             message->value);
}

// The client's version is not looked at: the client compares ours.
void Host::handleHello() {
  HostMessage::Hello hello;
  hello.protocolVersion = protocolVersion;
  for (const Uuid& id : order_) {
    if (auto found = sessions_.find(id); found != sessions_.end()) hello.sessions.push_back(found->second->info());
  }
  send(hello);
  for (const Uuid& id : order_) replay(id);
}

void Host::handleCreate(const ClientMessage::Create& create) {
  if (auto found = sessions_.find(create.id); found != sessions_.end()) {
    if (found->second->running()) {
      send(HostMessage::Started{found->second->info()});
      replay(create.id);
      return;
    }
    found->second->terminate();
    found->second->resumeOutput();
  }
  auto session = startSession(create);
  sessions_[create.id] = session;
  if (std::find(order_.begin(), order_.end(), create.id) == order_.end()) order_.push_back(create.id);
  send(HostMessage::Started{session->info()});
}

std::vector<std::string> Host::argvFor(const ClientMessage::Create& create) const {
  if (create.terminal) return Launch::argv(shell_, shell_, {"-l"}, create.setup);
  return Launch::argv(shell_, command_, create.args, create.setup);
}

std::shared_ptr<PTYSession> Host::startSession(const ClientMessage::Create& create) {
  auto session = PTYSession::start(
      create.id, create.cwd, argvFor(create), Launch::environment(), create.cols, create.rows,
      whileAlive("Host: session output", weak_from_this(),
                 [](Host& self, const PTYSession& from, std::span<const std::uint8_t> chunk) {
                   self.onSessionOutput(from, chunk);
                 }),
      whileAlive("Host: session exit", weak_from_this(),
                 [](Host& self, const PTYSession& from, std::optional<std::int32_t> exitCode) {
                   self.onSessionExit(from, exitCode);
                 }));
  if (outputPaused_) session->pauseOutput();
  return session;
}

void Host::handleInput(const ClientMessage::Input& input) {
  if (auto found = sessions_.find(input.id); found != sessions_.end()) found->second->write(input.data);
}

void Host::handleResize(const ClientMessage::Resize& resize) {
  if (auto found = sessions_.find(resize.id); found != sessions_.end()) found->second->resize(resize.cols, resize.rows);
}

void Host::handleClose(const ClientMessage::Close& close) {
  auto found = sessions_.find(close.id);
  if (found == sessions_.end()) return;
  std::shared_ptr<PTYSession> session = std::move(found->second);
  sessions_.erase(found);
  std::erase(order_, close.id);
  session->terminate();
  // Its last output is read and dropped, so a paused terminal cannot hold it up.
  session->resumeOutput();
  send(HostMessage::Exited{close.id, std::nullopt});
  scheduleIdleCheck();
}

void Host::handleShutdown() {
  teardown();
  if (onIdleExit) onIdleExit();
}

// ---- sessions

// A session closed or replaced under its id may still print for a moment;
// that output belongs to no session the client knows and is dropped.
bool Host::isCurrent(const PTYSession& session) const {
  auto found = sessions_.find(session.id());
  return found != sessions_.end() && found->second.get() == &session;
}

void Host::onSessionOutput(const PTYSession& session, std::span<const std::uint8_t> chunk) {
  if (isCurrent(session)) send(HostMessage::Output{session.id(), Bytes(chunk.begin(), chunk.end())});
}

void Host::onSessionExit(const PTYSession& session, std::optional<std::int32_t> exitCode) {
  if (!isCurrent(session)) return;
  send(HostMessage::Exited{session.id(), exitCode});
  scheduleIdleCheck();
}

void Host::replay(const Uuid& id) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  const PTYSession& session = *found->second;
  send(HostMessage::Replay{id, session.replay(), session.size().ws_col, session.size().ws_row});
}

void Host::send(const HostMessage& message) {
  if (!client_ || !clientSpoke_) return;
  Bytes payload;
  try {
    payload = Protocol::write(message);
  } catch (...) {
    return;
  }
  outgoingBytes_ += payload.size();
  queuePeak_ = std::max(queuePeak_, outgoingBytes_);
  outgoing_.push_back(std::move(payload));
  // Typed echoes and small output go out at once; the rest waits for a turn.
  if (outgoing_.size() == 1 && handedThisTurn_ < handBudget && clientHasRoom()) {
    handFront();
  } else if (!clientRoom_.connected()) {
    awaitClientRoom();
  }
  checkFlow();
}

// ---- flow control

// The connection queues whatever it is handed, so the host hands it messages
// only when its socket has room, which means the connection has written all
// it held: its own writer, an older source, runs before this watch in the
// same main-loop turn and fills the socket when it has anything left. Between
// two such turns at most `handBudget` bytes are handed.
void Host::awaitClientRoom() {
  clientRoom_ = Glib::signal_io().connect(
      [pump = whileAlive("Host: send to client", weak_from_this(), [](Host& self) { self.pump(); })](
          Glib::IOCondition) {
        pump();
        return false;
      },
      clientFd_, Glib::IOCondition::IO_OUT | Glib::IOCondition::IO_ERR | Glib::IOCondition::IO_HUP);
}

void Host::pump() {
  handedThisTurn_ = 0;
  while (!outgoing_.empty() && handedThisTurn_ < handBudget && clientHasRoom()) handFront();
  // A fresh watch each turn stays the newest source, dispatched after the
  // connection's own.
  if (outgoing_.empty()) {
    clientRoom_.disconnect();
    releaseDrainedMemory();
  } else {
    awaitClientRoom();
  }
  checkFlow();
}

// A replay or a burst of output passes through many large temporary buffers;
// once the queue has drained and the connection has written the last of
// them, the memory they took goes back to the system instead of staying with
// a host that may idle for days.
void Host::releaseDrainedMemory() {
  if (queuePeak_ < trimAfter) return;
  queuePeak_ = 0;
  trimTimer_ = Glib::signal_timeout().connect(
      [] {
        malloc_trim(0);
        return false;
      },
      trimDelayMilliseconds);
}

void Host::handFront() {
  handedThisTurn_ += outgoing_.front().size();
  outgoingBytes_ -= outgoing_.front().size();
  client_->send(outgoing_.front());
  outgoing_.pop_front();
}

bool Host::clientHasRoom() const {
  pollfd socket{clientFd_, POLLOUT, 0};
  return ::poll(&socket, 1, 0) == 1 && (socket.revents & POLLOUT) != 0;
}

void Host::checkFlow() {
  if (!outputPaused_ && outgoingBytes_ > pauseAbove) {
    setOutputPaused(true);
  } else if (outputPaused_ && outgoingBytes_ < resumeBelow) {
    setOutputPaused(false);
  }
}

void Host::setOutputPaused(bool paused) {
  outputPaused_ = paused;
  for (auto& [id, session] : sessions_) {
    if (paused) {
      session->pauseOutput();
    } else {
      session->resumeOutput();
    }
  }
}

// ---- idle exit and teardown

bool Host::isIdle() const {
  return !client_ && std::none_of(sessions_.begin(), sessions_.end(),
                                  [](const auto& entry) { return entry.second->running(); });
}

void Host::scheduleIdleCheck() {
  idleTimer_.disconnect();
  if (!isIdle()) return;
  idleTimer_ = Glib::signal_timeout().connect(
      [exit = whileAlive("Host: idle exit", weak_from_this(), [](Host& self) { self.exitIfIdle(); })] {
        exit();
        return false;
      },
      static_cast<unsigned>(idleExitDelay_.count()));
}

void Host::exitIfIdle() {
  if (!isIdle()) return;
  teardown();
  if (onIdleExit) onIdleExit();
}

// Sessions first (SIGHUP each), then the client, then the socket file, and
// the lock last, so no second host can start while this one still listens.
void Host::teardown() {
  for (auto& [id, session] : sessions_) session->terminate();
  sessions_.clear();
  order_.clear();
  idleTimer_.disconnect();
  dropClient();
  if (listenFd_) {
    acceptWatch_.disconnect();
    acceptPause_.disconnect();
    listenFd_.reset();
    ::unlink(socketPath_.c_str());
  }
  lockFd_.reset();
}
