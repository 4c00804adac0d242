#include "wire/HostClient.h"

#include "base/Spawn.h"
#include "base/StallDetector.h"
#include "wire/HostPresence.h"

#include <glib.h>

#include <cerrno>
#include <system_error>

namespace {

// Reaps `pid` when it exits, as long as `context` runs. The watch belongs to
// the context, not to any client: the host usually outlives the client that
// started it.
void reapWhenExited(GPid pid, const Glib::RefPtr<Glib::MainContext>& context) {
  GSource* watch = g_child_watch_source_new(pid);
  g_source_set_callback(watch, G_SOURCE_FUNC(+[](GPid child, gint, gpointer) { g_spawn_close_pid(child); }), nullptr,
                        nullptr);
  g_source_set_name(watch, "parlowen-host reaper");
  g_source_attach(watch, context->gobj());
  g_source_unref(watch);
}

}  // namespace

std::shared_ptr<HostClient> HostClient::create(std::string socketPath,
                                               std::optional<std::filesystem::path> hostExecutable,
                                               Glib::RefPtr<Glib::MainContext> context) {
  return std::make_shared<HostClient>(Private(), std::move(socketPath), std::move(hostExecutable), std::move(context));
}

std::optional<std::filesystem::path> HostClient::bundledHostExecutable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path() / "parlowen-host";
}

HostClient::HostClient(Private, std::string socketPath, std::optional<std::filesystem::path> hostExecutable,
                       Glib::RefPtr<Glib::MainContext> context)
    : socketPath_(std::move(socketPath)), hostExecutable_(std::move(hostExecutable)), context_(std::move(context)) {}

void HostClient::connect() {
  try {
    attempt();
    return;
  } catch (const FrameError& error) {
    // No host could listen on a path that does not fit a socket address,
    // and one of another user is not ours to replace.
    if (!hostExecutable_ || error.kind() != FrameError::Kind::socket) return fail(std::current_exception());
    // A host that has lost its socket file (or its whole folder) listens
    // afresh within a second or so of running, and the retries wait for it;
    // a second host would take the socket from it. One whose queue is full
    // is there too.
    hostThere_ = error.errorNumber() == EAGAIN || HostPresence::mayBeRunning(socketPath_);
  }
  if (!hostThere_) {
    // A host would end at once on a lock it cannot open, saying why where
    // nobody reads it.
    if (std::optional<std::string> problem = HostPresence::lockProblem(socketPath_)) {
      return fail(std::make_exception_ptr(HostLockError(*problem, socketPath_ + ".lock")));
    }
    try {
      launchHost(*hostExecutable_);
    } catch (const HostLaunchError&) {
      return fail(std::current_exception());
    }
  }
  attemptsLeft_ = connectAttempts;
  auto timer = Glib::TimeoutSource::create(static_cast<unsigned int>(connectRetryDelay.count()));
  std::weak_ptr<HostClient> weak = weak_from_this();
  retry_ = timer->connect([weak] {
    const StallDetector::Timed timed("HostClient connect retry");
    auto self = weak.lock();
    return self && self->retry();
  });
  g_source_set_name(timer->gobj(), "HostClient connect retry");
  timer->attach(context_);
}

void HostClient::attempt() {
  UniqueFd fd = FrameConnection::connectWithoutWaiting(socketPath_);
  // The host checks its clients the same way; a socket another user serves
  // would see every session's input.
  if (!FrameConnection::peerIsOwnUser(fd.get())) throw FrameError::foreignPeer();
  if (UniqueFd process = HostPresence::processBehind(fd.get())) {
    hostProcess_ = std::make_shared<const UniqueFd>(std::move(process));
  }
  adopt(std::move(fd));
}

bool HostClient::retry() {
  try {
    attempt();
  } catch (const FrameError& error) {
    if (error.kind() == FrameError::Kind::socket && hostGone(error)) return launchAfterHostWent();
    if (error.kind() == FrameError::Kind::socket && --attemptsLeft_ > 0) return true;
    if (error.kind() == FrameError::Kind::socket && (hostThere_ || error.errorNumber() == EAGAIN)) {
      fail(std::make_exception_ptr(
          HostNotAnswering("The session host takes no connection: " + std::string(error.what()))));
    } else {
      fail(std::current_exception());
    }
  }
  return false;
}

// The host that held the socket when the connect began has ended since (one
// asked to make way for a newer build does so within moments).
bool HostClient::hostGone(const FrameError& error) const {
  return hostThere_ && hostExecutable_ && error.errorNumber() != EAGAIN && !HostPresence::mayBeRunning(socketPath_);
}

bool HostClient::launchAfterHostWent() {
  hostThere_ = false;
  try {
    launchHost(*hostExecutable_);
  } catch (const HostLaunchError&) {
    fail(std::current_exception());
    return false;
  }
  attemptsLeft_ = connectAttempts;
  return true;
}

void HostClient::fail(std::exception_ptr error) {
  attemptsLeft_ = 0;
  if (onConnectFailed) onConnectFailed(std::move(error));
}

void HostClient::launchHost(const std::filesystem::path& executable) {
  pid_t pid = 0;
  try {
    // The host keeps the sessions when the app quits or crashes.
    Spawn::Options options;
    options.ownSession = true;
    pid = Spawn::start({executable.string()}, options);
  } catch (const std::system_error& error) {
    throw HostLaunchError(error.what());
  }
  reapWhenExited(pid, context_);
}

void HostClient::adopt(UniqueFd fd) {
  attemptsLeft_ = 0;
  connection_ = FrameConnection::create(std::move(fd), context_);
  std::weak_ptr<HostClient> weak = weak_from_this();
  connection_->onFrame = [weak](const Bytes& payload) {
    if (auto self = weak.lock()) self->handleFrame(payload);
  };
  connection_->onClose = [weak] {
    if (auto self = weak.lock()) self->handleClose();
  };
  connection_->setDeliveryBudget(deliveryBudget);
  connection_->start();
  send(ClientMessage::Hello{protocolVersion});
}

void HostClient::send(const ClientMessage& message) {
  if (!connection_) return;
  Bytes payload;
  try {
    payload = Protocol::write(message);
  } catch (const std::exception&) {
    return;
  }
  if (payload.size() > FrameConnection::maxFrameLength) {
    // The host would end the link over it; the callers keep their messages small.
    g_warning("HostClient: a message of %zu bytes is longer than a frame may be; not sent", payload.size());
    return;
  }
  // Written at once where the socket takes it: a create reaches the host
  // before the store goes on with its slower work (git, saving).
  connection_->send(std::move(payload));
}

void HostClient::close() {
  retry_.disconnect();
  onConnectFailed = nullptr;
  if (!connection_) return;
  connection_->close();
  connection_.reset();
}

void HostClient::deliverRead() {
  // The connection may end inside, on a handler's close.
  if (std::shared_ptr<FrameConnection> connection = connection_) connection->deliverRead();
}

void HostClient::handleFrame(const Bytes& payload) {
  std::optional<HostMessage> message;
  try {
    message = Protocol::readHostMessage(payload);
  } catch (const Json::ReadError&) {
    return;  // not a host message: dropped, the link stays
  }
  if (onMessage) onMessage(*message);
}

void HostClient::handleClose() {
  connection_.reset();
  if (onDisconnect) onDisconnect();
}
