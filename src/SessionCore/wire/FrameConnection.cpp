#include "wire/FrameConnection.h"

#include "base/Guarded.h"
#include "base/PostTask.h"
#include "base/StallDetector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

std::uint32_t readLength(const std::uint8_t* header) {
  return std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 | std::uint32_t(header[2]) << 8 |
         std::uint32_t(header[3]);
}

// Frames handed to the socket in one call at most.
constexpr std::size_t framesPerWrite = 32;

}  // namespace

FrameError::FrameError(Kind kind, int errorNumber) : kind_(kind), errorNumber_(errorNumber) {
  switch (kind) {
    case Kind::socket:
      text_ = "socket error: " + std::generic_category().message(errorNumber);
      break;
    case Kind::pathTooLong:
      text_ = "socket path is longer than " + std::to_string(FrameConnection::maxPathLength) + " bytes";
      break;
    case Kind::foreignPeer:
      text_ = "the socket is served by another user";
      break;
  }
}

std::shared_ptr<FrameConnection> FrameConnection::create(UniqueFd fd, Glib::RefPtr<Glib::MainContext> context) {
  return std::make_shared<FrameConnection>(Private(), std::move(fd), std::move(context));
}

FrameConnection::FrameConnection(Private, UniqueFd fd, Glib::RefPtr<Glib::MainContext> context)
    : context_(std::move(context)), readBuffer_(readBufferSize) {
  int status = ::fcntl(fd.get(), F_GETFL);
  if (status >= 0) ::fcntl(fd.get(), F_SETFL, status | O_NONBLOCK);
  int flags = ::fcntl(fd.get(), F_GETFD);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFD, flags | FD_CLOEXEC);
  fd_ = std::make_shared<const UniqueFd>(std::move(fd));
}

FrameConnection::~FrameConnection() { teardown(false); }

void FrameConnection::start() {
  if (started_ || closed_) return;
  started_ = true;
  watchReading();
}

// GLib takes a source that may not recurse out of the poll set for each
// dispatch and puts it back after, waking the loop for each of the two:
// three system calls and a turn of the loop per message. So the socket's
// watch may recurse, and only a handler that does run a nested main loop
// (a modal question) pays for it: the watch goes while the handler runs.
void FrameConnection::watchReading() {
  readWatch_ = watch(Glib::IOCondition::IO_IN, &FrameConnection::readAvailable, Recursion::allowed);
}

void FrameConnection::send(Bytes&& payload) {
  if (payload.size() > maxFrameLength)
    throw std::length_error("a frame of " + std::to_string(payload.size()) + " bytes is longer than the peer takes");
  const auto length = static_cast<std::uint32_t>(payload.size());
  Frame frame{{std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)},
              std::move(payload)};
  queued_ += frame.size();
  if (!mayWriteAtOnce()) {
    post(std::move(frame));
    return;
  }
  outboxBytes_ += frame.size();
  outbox_.push_back(std::move(frame));
  // A failure is left to the write watch, which reports it from the loop.
  if (!writeWatch_.connected() && writeQueued() != Written::all) armWriter();
}

void FrameConnection::close() { post({{}, {}, true}); }

// Only on the context's own thread, on a live connection, and with no
// earlier send() or close() still posted, which must go first.
bool FrameConnection::mayWriteAtOnce() {
  if (!g_main_context_is_owner(context_->gobj()) || !started_ || closed_) return false;
  std::lock_guard lock(postedMutex_);
  return posted_.empty();
}

void FrameConnection::post(Frame frame) {
  bool schedule = false;
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(frame));
    schedule = !std::exchange(drainScheduled_, true);
  }
  if (schedule)
    postTask(context_, "FrameConnection posted work",
             [self = shared_from_this()] { self->runGuarded(&FrameConnection::runPosted); });
}

void FrameConnection::runPosted() {
  std::deque<Frame> batch;
  {
    std::lock_guard lock(postedMutex_);
    batch.swap(posted_);
    drainScheduled_ = false;
  }
  // Frames posted together go out in one write where the socket takes them.
  for (Frame& frame : batch) {
    if (frame.closes) {
      writeQueued();
      teardown(false);
    } else if (closed_) {
      queued_ -= frame.size();
    } else {
      outboxBytes_ += frame.size();
      outbox_.push_back(std::move(frame));
    }
  }
  flush();
}

ScopedConnection FrameConnection::watch(Glib::IOCondition condition, void (FrameConnection::*step)(),
                                        Recursion recursion) {
  auto source = Glib::IOSource::create(fd_->get(), condition | Glib::IOCondition::IO_HUP | Glib::IOCondition::IO_ERR);
  source->set_can_recurse(recursion == Recursion::allowed);
  const char* name = (condition & Glib::IOCondition::IO_IN) == Glib::IOCondition::IO_IN ? "FrameConnection: read"
                                                                                        : "FrameConnection: write";
  g_source_set_name(source->gobj(), name);
  // The handler keeps the descriptor (not the connection) alive: the
  // descriptor closes only once this source is gone.
  ScopedConnection connection = source->connect([weak = weak_from_this(), fd = fd_, step, name](Glib::IOCondition) {
    const StallDetector::Timed timed(name);
    std::shared_ptr<FrameConnection> self = weak.lock();
    if (!self) return false;
    self->runGuarded(step);
    return true;
  });
  source->attach(context_);
  return connection;
}

void FrameConnection::runGuarded(void (FrameConnection::*step)()) noexcept {
  if (guarded("FrameConnection: connection work", [&] { (this->*step)(); })) return;
  guarded("FrameConnection: teardown", [&] { teardown(true); });
}

void FrameConnection::readAvailable() {
  if (closed_) return;
  if (parseDepth_ > 0) {
    // From a nested main loop inside onFrame: nothing is read until the
    // handler has returned, as for a watch that may not recurse.
    readWatch_.disconnect();
    return;
  }
  ssize_t count = ::read(fd_->get(), readBuffer_.data(), readBuffer_.size());
  if (count > 0) {
    inbox_.insert(inbox_.end(), readBuffer_.begin(), readBuffer_.begin() + count);
    parseFrames();
  } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    // Spurious wake-up: the next readiness event reads again.
  } else {
    teardown(true);
  }
}

void FrameConnection::parseFrames() {
  ++parseDepth_;
  const bool bounded = deliveryBudget_.count() > 0 && !unbounded_;
  const auto deadline = std::chrono::steady_clock::now() + deliveryBudget_;
  bool delivered = false;
  bool paused = false;
  while (!closed_) {
    std::size_t available = inbox_.size() - inboxConsumed_;
    if (available < 4) break;
    std::uint32_t length = readLength(inbox_.data() + inboxConsumed_);
    if (length > maxFrameLength) {
      teardown(true);
      break;
    }
    if (available < std::size_t(length) + 4) break;
    if (bounded && delivered && std::chrono::steady_clock::now() >= deadline) {
      paused = true;
      break;
    }
    auto start = inbox_.begin() + std::ptrdiff_t(inboxConsumed_ + 4);
    Bytes payload(start, start + length);
    inboxConsumed_ += std::size_t(length) + 4;
    deliver(payload);
    delivered = true;
  }
  --parseDepth_;
  if (parseDepth_ > 0) return;
  if (inboxConsumed_ > 0) {
    inbox_.erase(inbox_.begin(), inbox_.begin() + std::ptrdiff_t(inboxConsumed_));
    inboxConsumed_ = 0;
  }
  if (closed_) return;
  if (paused) {
    pauseDelivery();
  } else if (!readWatch_.connected()) {
    watchReading();
  }
}

// Below the priority of the window's drawing, so a frame is drawn between
// two turns of delivery; and at the latest after deliveryBackstop, so a
// window that draws all the time (a loaded machine, an animation) still
// gets the host's messages. The socket is not read until all is delivered,
// so its end is seen after the frames read before it.
void FrameConnection::pauseDelivery() {
  readWatch_.disconnect();
  if (deliveryWatch_.connected()) return;
  static constexpr const char* name = "FrameConnection: delivery";
  auto resume = [weak = weak_from_this()] {
    const StallDetector::Timed timed(name);
    if (std::shared_ptr<FrameConnection> self = weak.lock()) self->runGuarded(&FrameConnection::resumeDelivery);
    return false;
  };
  auto idle = Glib::IdleSource::create();
  idle->set_priority(Glib::PRIORITY_DEFAULT_IDLE);
  g_source_set_name(idle->gobj(), name);
  deliveryWatch_ = idle->connect(resume);
  idle->attach(context_);
  auto backstop = Glib::TimeoutSource::create(static_cast<unsigned int>(deliveryBackstop.count()));
  g_source_set_name(backstop->gobj(), name);
  deliveryBackstop_ = backstop->connect(resume);
  backstop->attach(context_);
}

void FrameConnection::resumeDelivery() {
  deliveryWatch_.disconnect();
  deliveryBackstop_.disconnect();
  // From a nested main loop inside onFrame: the pass under way goes on
  // once the handler has returned.
  if (closed_ || parseDepth_ > 0) return;
  parseFrames();
}

void FrameConnection::deliverRead() {
  if (closed_ || parseDepth_ > 0 || !deliveryWatch_.connected()) return;
  deliveryWatch_.disconnect();
  deliveryBackstop_.disconnect();
  unbounded_ = true;
  parseFrames();
  unbounded_ = false;
}

void FrameConnection::deliver(const Bytes& payload) {
  if (!onFrame) return;
  // The owner could not take this frame; going on would skip it silently.
  if (!guarded("FrameConnection: onFrame", [&] { onFrame(payload); })) teardown(true);
}

void FrameConnection::flush() {
  if (closed_) return;
  const std::size_t before = outboxBytes_;
  switch (writeQueued()) {
    case Written::all:
      writeWatch_.disconnect();
      break;
    case Written::blocked:
      armWriter();
      break;
    case Written::failed:
      teardown(true);
      return;
  }
  if (outboxBytes_ < before) notifyWritten();
}

// Writes from the outbox what the socket takes, several frames per call.
FrameConnection::Written FrameConnection::writeQueued() {
  while (!closed_ && !outbox_.empty()) {
    std::array<iovec, 2 * framesPerWrite> parts;
    std::size_t count = 0;
    std::size_t skip = outOffset_;
    for (auto frame = outbox_.begin(); frame != outbox_.end() && count < parts.size(); ++frame) {
      const std::size_t headerSkip = std::min(skip, frame->header.size());
      parts[count++] = {frame->header.data() + headerSkip, frame->header.size() - headerSkip};
      const std::size_t payloadSkip = skip - headerSkip;
      parts[count++] = {frame->payload.data() + payloadSkip, frame->payload.size() - payloadSkip};
      skip = 0;
    }
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    const ssize_t written = ::sendmsg(fd_->get(), &message, MSG_NOSIGNAL);
    if (written > 0) {
      consume(std::size_t(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Written::blocked;
    } else {
      return Written::failed;
    }
  }
  return Written::all;
}

// Each frame's memory goes as soon as its last byte is written.
void FrameConnection::consume(std::size_t written) {
  outboxBytes_ -= written;
  queued_ -= written;
  while (written > 0) {
    const std::size_t left = outbox_.front().size() - outOffset_;
    if (written < left) {
      outOffset_ += written;
      return;
    }
    written -= left;
    outbox_.pop_front();
    outOffset_ = 0;
  }
}

void FrameConnection::armWriter() {
  if (writeWatch_.connected()) return;
  writeWatch_ = watch(Glib::IOCondition::IO_OUT, &FrameConnection::flush, Recursion::refused);
}

void FrameConnection::teardown(bool notify) {
  if (closed_) return;
  // Ending by itself (its writes failed), it still tells what it read.
  if (notify) {
    deliverRead();
    if (closed_) return;
  }
  closed_ = true;
  writeWatch_.disconnect();
  readWatch_.disconnect();
  deliveryWatch_.disconnect();
  deliveryBackstop_.disconnect();
  fd_.reset();
  Bytes().swap(inbox_);
  std::deque<Frame>().swap(outbox_);
  Bytes().swap(readBuffer_);
  queued_ -= outboxBytes_;
  outboxBytes_ = 0;
  inboxConsumed_ = 0;
  outOffset_ = 0;
  if (notify) notifyClose();
}

void FrameConnection::notifyWritten() noexcept {
  if (onWritten) guarded("FrameConnection: onWritten", onWritten);
}

void FrameConnection::notifyClose() noexcept {
  if (onClose) guarded("FrameConnection: onClose", onClose);
}

bool FrameConnection::peerIsOwnUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

sockaddr_un FrameConnection::address(const std::string& path) {
  if (path.size() > maxPathLength) throw FrameError::pathTooLong();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

namespace {

UniqueFd connectSocket(const std::string& path, int flags) {
  sockaddr_un target = FrameConnection::address(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  if (!fd) throw FrameError::socket(errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
    throw FrameError::socket(errno);
  return fd;
}

}  // namespace

UniqueFd FrameConnection::connect(const std::string& path) { return connectSocket(path, 0); }

UniqueFd FrameConnection::connectWithoutWaiting(const std::string& path) { return connectSocket(path, SOCK_NONBLOCK); }

UniqueFd FrameConnection::listen(const std::string& path) {
  sockaddr_un local = address(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw FrameError::socket(errno);
  // A file left by an earlier run is replaced; a folder stays and bind fails.
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) throw FrameError::socket(errno);
  if (::chmod(path.c_str(), 0600) != 0) throw FrameError::socket(errno);
  if (::listen(fd.get(), listenBacklog) != 0) throw FrameError::socket(errno);
  return fd;
}
