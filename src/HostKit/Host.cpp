#include "Host.h"

#include "base/Files.h"
#include "base/Guarded.h"
#include "base/MainLoopSources.h"
#include "base/PostTask.h"
#include "wire/FrameConnection.h"
#include "wire/Launch.h"

#include <glibmm/main.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// Once this much has passed through the client's queue, the queue gives its
// memory back when it is next drained.
constexpr std::size_t trimAfter = 8 * 1024 * 1024;
constexpr unsigned trimDelayMilliseconds = 500;
// How long accepting rests when the process or system is out of descriptors:
// the listening socket stays readable, so retrying at once would spin.
constexpr unsigned acceptPauseMilliseconds = 100;
// How often a shutdown looks whether the sessions' processes are gone.
constexpr unsigned shutdownPollMilliseconds = 20;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for clang 14 (the fuzz and sanitizer build), which does not
// deduce aggregate template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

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
    lock_.reset();
    throw;
  }
}

// Only a lock held elsewhere means another host runs; a lock file that
// cannot be opened or locked is a failure to report, not a reason to keep quiet.
void Host::takeLock() {
  lock_ = FileLock::take(socketPath_ + ".lock");
  if (!lock_) throw HostError::alreadyRunning;
}

// A lock on a file nobody can find any more keeps no one out. False only
// when another host holds the lock file now there: the path is its own.
bool Host::keepLock() {
  if (lock_ && lock_->holdsPath()) return true;
  try {
    std::optional<FileLock> fresh = FileLock::take(socketPath_ + ".lock");
    if (!fresh) return false;
    lock_ = std::move(fresh);
  } catch (const std::exception& error) {
    // Listening without it still keeps the sessions in reach; an app sees
    // the listener and starts no host.
    g_warning("Host: cannot restore the lock at %s.lock: %s", socketPath_.c_str(), error.what());
  }
  return true;
}

void Host::listenForClient() {
  bool answered = false;
  try {
    // Without waiting: a listener that stopped, its queue full, would hold
    // a blocking connect for as long as it stays stopped.
    UniqueFd probe = FrameConnection::connectWithoutWaiting(socketPath_);
    answered = true;
  } catch (const FrameError& error) {
    // A full queue is a listener all the same. Nobody else answers (or the
    // path cannot even be addressed): listen decides.
    answered = error.kind() == FrameError::Kind::socket && error.errorNumber() == EAGAIN;
  } catch (...) {
  }
  if (answered) throw HostError::alreadyRunning;
  listenFd_ = FrameConnection::listen(socketPath_);
  listenedNode_ = nodeAt(socketPath_);
  watchListener();
  watchSocketPath();
  postTask(Glib::MainContext::get_default(), "Host: first idle check", weak_from_this(),
           [](Host& self) { self.scheduleIdleCheck(); });
}

// The socket file is the only way in: a client that finds the path gone (or
// taken by another file) would start a host that the lock keeps from
// running, and every session would be out of reach. So the path is looked at
// now and then, and listened on afresh when it no longer leads here. The
// current client's connection is not touched.
void Host::watchSocketPath() {
  socketCheck_ = MainLoopSources::timeoutSeconds(
      "Host: socket check",
      [check = whileAlive("Host: socket check", weak_from_this(), [](Host& self) { self.checkSocketPath(); })] {
        check();
        return true;
      },
      socketCheckSeconds);
}

void Host::checkSocketPath() {
  if (!listenFd_ || (lock_ && lock_->holdsPath() && nodeAt(socketPath_) == listenedNode_)) return;
  try {
    Files::createFolders(std::filesystem::path(socketPath_).parent_path());
  } catch (const std::exception& error) {
    g_warning("Host: cannot make the folder of %s again: %s", socketPath_.c_str(), error.what());
    return;
  }
  if (!keepLock() || nodeAt(socketPath_) == listenedNode_) return;
  try {
    UniqueFd fresh = FrameConnection::listen(socketPath_);
    acceptWatch_.disconnect();
    acceptPause_.disconnect();
    listenFd_ = std::move(fresh);
    listenedNode_ = nodeAt(socketPath_);
    watchListener();
  } catch (const std::exception& error) {
    // The old listener stays; the next check tries again.
    g_warning("Host: cannot listen again at %s: %s", socketPath_.c_str(), error.what());
  }
}

Host::FileNode Host::nodeAt(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};
  return {status.st_dev, status.st_ino};
}

void Host::stop() {
  postTask(Glib::MainContext::get_default(), "Host: stop", [self = shared_from_this()] { self->teardown(); });
}

// ---- clients

void Host::watchListener() {
  acceptWatch_ = MainLoopSources::io(
      "Host: accept",
      [accept =
           whileAlive("Host: accept", weak_from_this(), [](Host& self) { self.acceptClient(); })](Glib::IOCondition) {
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
  if (!FrameConnection::peerIsOwnUser(fd.get())) return;
  adopt(std::move(fd));
}

void Host::pauseAccepting() {
  acceptWatch_.disconnect();
  acceptPause_ = MainLoopSources::timeout(
      "Host: accept again",
      [listen = whileAlive("Host: accept again", weak_from_this(), [](Host& self) { self.watchListener(); })] {
        listen();
        return false;
      },
      acceptPauseMilliseconds);
}

void Host::adopt(UniqueFd fd) {
  dropClient();
  auto connection = FrameConnection::create(std::move(fd));
  const FrameConnection* identity = connection.get();
  connection->onFrame =
      whileAlive("Host: client message", weak_from_this(),
                 [identity](Host& self, const Bytes& payload) { self.onClientFrame(identity, payload); });
  connection->onClose =
      whileAlive("Host: client closed", weak_from_this(), [identity](Host& self) { self.onClientClose(identity); });
  connection->onWritten =
      whileAlive("Host: client wrote", weak_from_this(), [](Host& self) { self.onClientWritten(); });
  client_ = connection;
  clientSpoke_ = false;
  idleTimer_.disconnect();
  connection->start();
}

// What was still queued for a client goes with it.
void Host::dropClient() {
  pendingReplays_.clear();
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
  for (const Uuid& id : order_) queueReplay(id);
}

void Host::handleCreate(const ClientMessage::Create& create) {
  if (std::optional<std::string> refused = refusal(create)) {
    send(HostMessage::Error{*refused});
    return;
  }
  if (auto found = sessions_.find(create.id); found != sessions_.end()) {
    if (found->second->running()) {
      send(HostMessage::Started{found->second->info()});
      queueReplay(create.id);
      return;
    }
    std::erase(pendingReplays_, create.id);  // the new session's output goes out as it comes
    found->second->terminate();
    found->second->resumeOutput();
  }
  auto session = startSession(create);
  sessions_[create.id] = session;
  if (std::find(order_.begin(), order_.end(), create.id) == order_.end()) order_.push_back(create.id);
  // Told once the folder was looked at and the child started (or not).
  session->onStarted = whileAlive("Host: session started", weak_from_this(), [](Host& self, const PTYSession& from) {
    self.send(HostMessage::Started{from.info()});
  });
}

// Every session's folder goes out in each hello and its `started`; a folder
// or argument list past these limits would make frames the client refuses.
std::optional<std::string> Host::refusal(const ClientMessage::Create& create) const {
  const std::string start = "Session " + create.id.upper() + " was not started: ";
  if (create.cwd.size() > maxFolderPathLength)
    return start + "its folder path is longer than " + std::to_string(maxFolderPathLength) + " bytes";
  std::size_t argumentBytes = 0;
  for (const auto* words : {&create.args, &create.setup})
    for (const std::string& word : *words) argumentBytes += word.size() + 1;
  if (argumentBytes > maxArgumentBytes) return start + "its arguments are larger than 1 MiB in total";
  return std::nullopt;
}

std::vector<std::string> Host::argvFor(const ClientMessage::Create& create) const {
  if (create.terminal) return Launch::argv(shell_, shell_, {"-l"}, create.setup);
  return Launch::argv(shell_, command_, create.args, create.setup);
}

std::shared_ptr<PTYSession> Host::startSession(const ClientMessage::Create& create) {
  auto session = PTYSession::start(
      create.id, create.cwd, argvFor(create), Launch::environment(create.desktop), create.cols, create.rows,
      whileAlive("Host: session output", weak_from_this(),
                 [](Host& self, const PTYSession& from, std::span<const std::uint8_t> chunk) {
                   self.onSessionOutput(from, chunk);
                 }),
      whileAlive("Host: session exit", weak_from_this(),
                 [](Host& self, const PTYSession& from, std::optional<std::int32_t> exitCode) {
                   self.onSessionExit(from, exitCode);
                 }));
  session->onInputLost = whileAlive(
      "Host: input lost", weak_from_this(),
      [](Host& self, const PTYSession& from, PTYProcess::InputLoss loss) { self.onSessionInputLost(from, loss); });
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
  std::erase(pendingReplays_, close.id);
  session->terminate();
  // Its last output is read and dropped, so a paused terminal cannot hold it up.
  session->resumeOutput();
  send(HostMessage::Exited{close.id, std::nullopt});
  scheduleIdleCheck();
}

void Host::handleShutdown() {
  std::vector<pid_t> children;
  for (const auto& [id, session] : sessions_) {
    if (session->info().pid > 0) children.push_back(session->info().pid);
  }
  teardown();
  awaitChildren(std::move(children));
}

// Teardown hung up every session; a program that ignores that gets SIGTERM
// and then SIGKILL, from timers on this loop. So the loop runs on until every
// one was reaped, or shutdownLimit has passed, and only then ends.
void Host::awaitChildren(std::vector<pid_t> children) {
  const auto deadline = std::chrono::steady_clock::now() + shutdownLimit;
  std::weak_ptr<Host> weak = weak_from_this();
  shutdownWatch_ = MainLoopSources::timeout(
      "Host: shutdown wait",
      [weak, children = std::move(children), deadline] {
        auto self = weak.lock();
        if (!self) return false;
        const bool waiting =
            std::any_of(children.begin(), children.end(), [](pid_t pid) { return ::kill(pid, 0) == 0; });
        if (waiting && std::chrono::steady_clock::now() < deadline) return true;
        guarded("Host: shutdown", [&] {
          if (self->onIdleExit) self->onIdleExit();
        });
        return false;
      },
      shutdownPollMilliseconds);
}

// ---- sessions

// A session closed or replaced under its id may still print for a moment;
// that output belongs to no session the client knows and is dropped.
bool Host::isCurrent(const PTYSession& session) const {
  auto found = sessions_.find(session.id());
  return found != sessions_.end() && found->second.get() == &session;
}

void Host::onSessionOutput(const PTYSession& session, std::span<const std::uint8_t> chunk) {
  // Encoded straight from the read buffer: the chunk is not copied first.
  if (client_ && clientSpoke_ && isCurrent(session) && !replayPending(session.id()))
    sendPayload(Protocol::writeOutput(session.id(), chunk));
}

void Host::onSessionExit(const PTYSession& session, std::optional<std::int32_t> exitCode) {
  if (!isCurrent(session)) return;
  sendPendingReplay(session.id());
  send(HostMessage::Exited{session.id(), exitCode});
  scheduleIdleCheck();
}

void Host::onSessionInputLost(const PTYSession& session, PTYProcess::InputLoss loss) {
  if (!isCurrent(session)) return;
  const std::string start = "Input for session " + session.id().upper();
  switch (loss) {
    case PTYProcess::InputLoss::notRead:
      send(HostMessage::Error{start + " was refused: its program has not read the 16 MiB of input already waiting"});
      break;
    case PTYProcess::InputLoss::hungUp:
      send(HostMessage::Error{start + " was dropped: its terminal was hung up"});
      break;
    case PTYProcess::InputLoss::notStarted:
      send(HostMessage::Error{start + " was dropped: its program did not start"});
      break;
  }
}

void Host::replay(const Uuid& id) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  const PTYSession& session = *found->second;
  send(HostMessage::Replay{id, session.replay(), session.size().ws_col, session.size().ws_row});
}

// ---- replays, one at a time

void Host::queueReplay(const Uuid& id) {
  if (!client_ || !clientSpoke_ || replayPending(id)) return;
  pendingReplays_.push_back(id);
  continueReplays();
}

bool Host::replayPending(const Uuid& id) const {
  return std::find(pendingReplays_.begin(), pendingReplays_.end(), id) != pendingReplays_.end();
}

// Before any other message about the session, so the client gets its replay first.
void Host::sendPendingReplay(const Uuid& id) {
  if (!replayPending(id)) return;
  std::erase(pendingReplays_, id);
  replay(id);
}

void Host::continueReplays() {
  while (!pendingReplays_.empty() && clientQueue() < replayBudget) {
    const Uuid id = pendingReplays_.front();
    pendingReplays_.pop_front();
    replay(id);
  }
}

// ---- sending and flow control

void Host::send(const HostMessage& message) {
  if (!client_ || !clientSpoke_) return;
  Bytes payload;
  try {
    payload = Protocol::write(message);
  } catch (...) {
    return;
  }
  sendPayload(std::move(payload));
}

void Host::sendPayload(Bytes&& payload) {
  if (payload.size() > FrameConnection::maxFrameLength) {
    g_warning("Host: a message of %zu bytes is larger than a frame may be; not sent", payload.size());
    return;
  }
  if (clientQueue() + payload.size() > queueLimit()) {
    // A client that takes nothing while it asks for more loses its link,
    // not the host its memory; the next client gets every session replayed.
    g_warning("Host: the client's queue passed %zu bytes; dropping the client", queueLimit());
    dropClient();
    scheduleIdleCheck();
    return;
  }
  sentSinceTrim_ += payload.size();
  client_->send(std::move(payload));
  // Written whole at once: the connection will not report it written.
  if (clientQueue() == 0) releaseDrainedMemory();
  checkFlow();
}

void Host::onClientWritten() {
  continueReplays();
  checkFlow();
  if (clientQueue() == 0) releaseDrainedMemory();
}

std::size_t Host::clientQueue() const { return client_ ? client_->queuedBytes() : 0; }

// A replay or a burst of output passes through many large temporary buffers;
// once the connection has written the last of them, the memory they took
// goes back to the system instead of staying with a host that may idle for
// days. Counted by what passed rather than by what waited at once: the
// host keeps freed memory in its heap (see main), and a burst the client
// keeps up with never waits long in the queue.
void Host::releaseDrainedMemory() {
  if (sentSinceTrim_ < trimAfter) return;
  sentSinceTrim_ = 0;
  trimTimer_ = MainLoopSources::timeout(
      "Host: memory trim",
      [] {
        malloc_trim(0);
        return false;
      },
      trimDelayMilliseconds);
}

// A replay waits until less than replayBudget is queued; sessions already
// replayed that print flat out to a client reading no faster would keep
// the queue above that for ever, and the sessions still waiting for their
// replay would show nothing. So while replays wait on the queue, the
// terminals are not read.
void Host::checkFlow() {
  const std::size_t queued = clientQueue();
  const bool replaysHeldUp = !pendingReplays_.empty() && queued >= replayBudget;
  if (!outputPaused_ && (queued > pauseAbove || replaysHeldUp)) {
    setOutputPaused(true);
  } else if (outputPaused_ && queued < resumeBelow && !replaysHeldUp) {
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
  return !client_ &&
         std::none_of(sessions_.begin(), sessions_.end(), [](const auto& entry) { return entry.second->running(); });
}

void Host::scheduleIdleCheck() {
  idleTimer_.disconnect();
  if (!isIdle()) return;
  idleTimer_ = MainLoopSources::timeout(
      "Host: idle exit",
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
    socketCheck_.disconnect();
    acceptWatch_.disconnect();
    acceptPause_.disconnect();
    listenFd_.reset();
    ::unlink(socketPath_.c_str());
  }
  lock_.reset();
}
