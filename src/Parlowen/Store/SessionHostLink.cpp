#include "Store/SessionHostLink.h"

#include "Store/SessionRecords.h"
#include "Store/StoreContext.h"
#include "Store/StoreTexts.h"
#include "base/MainLoopSources.h"
#include "wire/HostAction.h"
#include "wire/HostPresence.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

namespace {

TextWithPaths socketTooLongMessage(const std::string& socketPath) {
  return StoreTexts::socketTooLong(FrameConnection::maxPathLength, socketPath);
}

bool isNotAnswering(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const HostNotAnswering&) {
    return true;
  } catch (...) {
    return false;
  }
}

/// What the window says of a HostLockError; none for any other error.
std::optional<TextWithPaths> hostLockProblem(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const HostLockError& lockError) {
    return StoreTexts::hostLockProblem(lockError.what(), lockError.lock);
  } catch (...) {
    return std::nullopt;
  }
}

bool isPathTooLong(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const FrameError& frameError) {
    return frameError.kind() == FrameError::Kind::pathTooLong;
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- Connecting ---------------------------------------------------------------

void SessionHostLink::connect() {
  std::shared_ptr<HostClient> link = HostClient::create(context_.socketPath, context_.hostExecutable);
  std::weak_ptr<SessionRecords> owner = records_.lifetime();
  std::weak_ptr<HostClient> weakLink = link;
  // A client the link has let go of may still report: only the current one counts.
  auto current = [this, owner, weakLink] {
    auto alive = owner.lock();
    return alive && client_ && client_ == weakLink.lock() ? alive : nullptr;
  };
  link->onMessage = [this, current](const HostMessage& message) {
    if (auto alive = current()) handle(message);
  };
  link->onDisconnect = [this, current] {
    if (auto alive = current()) lost();
  };
  link->onConnectFailed = [this, current](std::exception_ptr error) {
    auto alive = current();
    if (!alive) return;
    connectError_ = std::move(error);
    lost();
  };
  client_ = link;
  // This link's host decides now: its hello, or its loss.
  linkedHostEnded_.disconnect();
  connectError_ = nullptr;
  notAnswering_ = false;
  helloDeadline_ = context_.clock->after(helloWait, [this, owner] {
    if (auto alive = owner.lock()) helloOverdue();
  });
  // Never waits: the link comes up, or is lost, on the main loop.
  link->connect();
}

void SessionHostLink::helloOverdue() {
  if (!client_ || version_) return;
  notAnswering_ = true;
  if (hasDeferred()) {
    dropDeferred();
    alertUnavailable();
  }
}

void SessionHostLink::lost() {
  helloDeadline_.disconnect();
  notAnswering_ = false;
  linkedHostEnded_.disconnect();
  linkedHost_ = client_ ? client_->hostProcess() : nullptr;
  client_.reset();
  version_.reset();
  resuming_.clear();
  resumeOnExit_.clear();
  endNotices_.clear();
  {
    // The exits that came before the loss keep their notices; with the
    // rest of the loss they are one change.
    const SessionRecords::OneChange change(records_);
    applyRecordEvents();
    // A host takes each new client as it accepts it, before any hello: a
    // link that was made and lost, hello or not, may have been taken.
    if (!replacing_ && !connectError_) {
      checkPresence();
    } else {
      hostGone();
    }
  }
  if (std::exchange(replacing_, false)) {
    // The old host has gone; the new one is started by this connect. A
    // failure comes back here with replacing_ false.
    connect();
    return;
  }
  if (hasDeferred()) {
    // A start or resume waited for this link's hello, which will never come.
    dropDeferred();
    alertUnavailable();
  }
}

void SessionHostLink::checkPresence() {
  // Off the main thread: the lock and the socket lie in the support folder,
  // and a host's end is waited for a moment.
  presence_.run(
      "host presence after a lost link", records_.lifetime(),
      [socket = context_.socketPath, host = linkedHost_] {
        // The host the link reached has ended: one serving the path now is
        // another, whose sessions are not these.
        if (host && HostPresence::ended(host->get(), hostEndGrace)) return false;
        // It runs, but it may have let go of the path (a host that ends
        // closes its socket first). Without a handle on it, a killed host
        // lets go of its lock and socket a moment after its client saw the
        // link end: gone at any look is gone.
        const int looks = host ? 1 : 3;
        for (int look = 0; look < looks; ++look) {
          if (look > 0) std::this_thread::sleep_for(hostEndGrace / 3);
          if (!HostPresence::mayBeRunning(socket)) return false;
        }
        return true;
      },
      [this](SessionRecords&, bool running) {
        // Linked again meanwhile (a command needed the host): its hello decides.
        if (client_) return;
        if (running) {
          takenAway();
        } else {
          hostGone();
        }
      });
}

void SessionHostLink::watchLinkedHost() {
  linkedHostEnded_.disconnect();
  if (!linkedHost_) return;
  linkedHostEnded_ = MainLoopSources::io(
      "SessionHostLink: linked host ended",
      [this, owner = records_.lifetime()](Glib::IOCondition) {
        if (auto alive = owner.lock(); alive && !client_) hostEndedWhileAway();
        return false;
      },
      linkedHost_->get(), Glib::IOCondition::IO_IN);
}

void SessionHostLink::hostEndedWhileAway() {
  // Its sessions ended with it; whatever host serves the path now is
  // another's, reached again when a command needs one.
  relinkTimer_.disconnect();
  hostGone();
}

void SessionHostLink::hostGone() {
  // Its sessions ended with it; none keeps running elsewhere.
  owner_.linkTaken(false);
  heardFromHost_ = true;
  for (auto& [id, info] : sessions_) info.running = false;
  records_.changeRecords([](std::vector<SessionRecord>& records) {
    std::vector<Uuid> changed;
    for (SessionRecord& record : records) {
      if (record.state == SessionState::exited) continue;
      record.state = SessionState::exited;
      changed.push_back(record.id);
    }
    return changed;
  });
  records_.save();
}

void SessionHostLink::takenAway() {
  // The host runs on and serves its newest client: its sessions run on too.
  // Their records keep their last known states (what the host said of them
  // stays, so the poll keeps following their status files) until a link's
  // hello says otherwise, or that host ends.
  owner_.linkTaken(true);
  watchLinkedHost();
  const bool heldLong = linkedAt_ && context_.clock->monotonicNow() - *linkedAt_ >= relinkSettled;
  if (heldLong) relinkDelay_ = relinkFirst;
  if (!relinking_) return;
  // Another client that relinks as well takes the host back each time: the
  // waits double, so the two never fight in a loop.
  const Seconds delay = relinkDelay_;
  relinkDelay_ = std::min(relinkDelay_ * 2, relinkLongest);
  std::weak_ptr<SessionRecords> owner = records_.lifetime();
  relinkTimer_ = context_.clock->after(delay, [this, owner] {
    if (auto alive = owner.lock(); alive && !client_) connect();
  });
}

void SessionHostLink::stopRelinking() {
  relinking_ = false;
  relinkTimer_.disconnect();
}

void SessionHostLink::alertUnavailable() {
  TextWithPaths message(std::string(StoreTexts::hostMissingMessage));
  if (isPathTooLong(connectError_)) {
    message = socketTooLongMessage(context_.socketPath);
  } else if (std::optional<TextWithPaths> problem = hostLockProblem(connectError_)) {
    message = std::move(*problem);
  } else if (notAnswering_ || isNotAnswering(connectError_)) {
    message = TextWithPaths(std::string(StoreTexts::hostNotAnsweringMessage));
  }
  context_.questions->alert(message, "");
}

bool SessionHostLink::send(ClientMessage message) {
  if (!client_) return false;
  client_->send(std::move(message));
  return true;
}

void SessionHostLink::sendInput(const Uuid& id, std::string_view bytes) {
  for (std::size_t offset = 0; offset < bytes.size(); offset += inputChunkSize) {
    std::string_view chunk = bytes.substr(offset, inputChunkSize);
    if (!send(ClientMessage::Input{id, Bytes(chunk.begin(), chunk.end())})) return;
  }
}

void SessionHostLink::sendResize(const Uuid& id, TerminalSize size) {
  send(ClientMessage::Resize{id, size.cols, size.rows});
}

bool SessionHostLink::runningInHost(const Uuid& id) const {
  if (!connected()) return false;
  const HostSessionInfo* info = session(id);
  return info != nullptr && info->running;
}

const HostSessionInfo* SessionHostLink::session(const Uuid& id) const {
  auto info = sessions_.find(id);
  return info != sessions_.end() ? &info->second : nullptr;
}

void SessionHostLink::forget(const Uuid& id) {
  sessions_.erase(id);
  resumeOnExit_.erase(id);
  endNotices_.forget(id);
}

void SessionHostLink::close(const Uuid& id) {
  resumeOnExit_.erase(id);
  endNotices_.closing(id);
  send(ClientMessage::Close{id});
}

// ---- Messages -------------------------------------------------------------------

void SessionHostLink::handle(const HostMessage& message) {
  // A hello realigns every record with the host: what came before it is
  // applied first.
  if (std::holds_alternative<HostMessage::Hello>(message.value)) applyRecordEvents();
  std::visit(
      [this](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, HostMessage::Hello>) {
          applyHello(value);
        } else if constexpr (std::is_same_v<Case, HostMessage::Started>) {
          applyStarted(value.info);
        } else if constexpr (std::is_same_v<Case, HostMessage::Replay>) {
          applyReplay(value);
        } else if constexpr (std::is_same_v<Case, HostMessage::Output>) {
          applyOutput(value);
        } else if constexpr (std::is_same_v<Case, HostMessage::Exited>) {
          applyExited(value.id);
        } else if constexpr (std::is_same_v<Case, HostMessage::Error>) {
          context_.questions->alert(std::string(StoreTexts::hostReportedPrefix) + value.text, "");
        }
      },
      message.value);
}

void SessionHostLink::applyHello(const HostMessage::Hello& hello) {
  helloDeadline_.disconnect();
  relinkTimer_.disconnect();
  notAnswering_ = false;
  version_ = hello.protocolVersion;
  linkedAt_ = context_.clock->monotonicNow();
  owner_.linkTaken(false);
  const auto running = static_cast<std::size_t>(std::count_if(
      hello.sessions.begin(), hello.sessions.end(), [](const HostSessionInfo& info) { return info.running; }));
  switch (hostAction(hello.protocolVersion, running)) {
    case HostAction::use:
      adopt(hello.sessions);
      runDeferred();
      return;
    case HostAction::askUser:
      adopt(hello.sessions);
      if (!askToRestart(running)) {
        // The old host stays in use for what runs on it; new starts ask again.
        dropDeferred();
        return;
      }
      replaceHost();
      return;
    case HostAction::replace:
      // Its sessions are not taken over: they end with it at once.
      replaceHost();
      return;
  }
}

void SessionHostLink::replaceHost() {
  if (client_) {
    replacing_ = true;
    client_->send(ClientMessage::Shutdown{});
    return;
  }
  // The old host went while the user was asked: there is nothing to shut
  // down, so the new one is reached now.
  connect();
  if (client_ && version_ == protocolVersion) runDeferred();
}

void SessionHostLink::applyStarted(const HostSessionInfo& info) {
  resuming_.erase(info.id);
  sessions_[info.id] = info;
  endNotices_.started(info.id);
  started.emit(info.id);
  queue(RecordEvent{info.id, false, info.running, std::nullopt});
}

void SessionHostLink::applyOutput(const HostMessage::Output& output) {
  if (records_.record(output.id) == nullptr) return;
  const std::string_view bytes(reinterpret_cast<const char*>(output.data.data()), output.data.size());
  endNotices_.output(output.id, bytes);
  wrote.emit(output.id, bytes);
}

void SessionHostLink::applyReplay(const HostMessage::Replay& replay) {
  if (records_.record(replay.id) == nullptr) return;
  replayed.emit(replay);
}

void SessionHostLink::applyExited(const Uuid& id) {
  if (auto info = sessions_.find(id); info != sessions_.end()) info->second.running = false;
  queue(RecordEvent{id, true, false, endNotices_.ended(id)});
}

void SessionHostLink::queue(RecordEvent event) {
  recordEvents_.push_back(std::move(event));
  if (applyRecordEvents_.connected()) return;
  // After the frames read with this one, before the next frame is drawn.
  applyRecordEvents_ = MainLoopSources::idle(
      "SessionHostLink starts and exits",
      [this, owner = records_.lifetime()] {
        if (auto alive = owner.lock()) applyRecordEvents();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

namespace {

/// A start clears the record's old notice (the new run may show one of its
/// own) and, when the session runs, makes it idle; an exit notes why the
/// session ended, when it said, and makes it exited.
void applyTo(SessionRecord& record, bool exited, bool running, const std::optional<std::string>& endNotice) {
  if (!exited) {
    record.endNotice.reset();
    if (running) record.state = SessionState::idle;
    return;
  }
  if (endNotice) record.endNotice = endNotice;
  record.state = SessionState::exited;
}

}  // namespace

void SessionHostLink::applyRecordEvents() {
  applyRecordEvents_.disconnect();
  std::vector<RecordEvent> events = std::exchange(recordEvents_, {});
  if (events.empty()) return;
  std::unordered_map<Uuid, std::vector<const RecordEvent*>> byId;
  for (const RecordEvent& event : events) byId[event.id].push_back(&event);
  bool changedAny = false;
  records_.changeRecords([&](std::vector<SessionRecord>& records) {
    std::vector<Uuid> changed;
    for (SessionRecord& record : records) {
      // Only the first record with an id is the session's.
      auto found = byId.find(record.id);
      if (found == byId.end()) continue;
      const SessionRecord before = record;
      for (const RecordEvent* event : found->second) applyTo(record, event->exited, event->running, event->endNotice);
      byId.erase(found);
      if (!(before == record)) changed.push_back(record.id);
    }
    changedAny = !changed.empty();
    return changed;
  });
  if (changedAny) records_.save();
  for (const RecordEvent& event : events) {
    if (event.exited && resumeOnExit_.erase(event.id) > 0) owner_.resumeExited(event.id);
  }
}

void SessionHostLink::catchUp() {
  if (std::shared_ptr<HostClient> client = client_) client->deliverRead();
  applyRecordEvents();
}

void SessionHostLink::adopt(const std::vector<HostSessionInfo>& infos) {
  // The records taken over and every record's state brought in line: one change.
  const SessionRecords::OneChange change(records_);
  heardFromHost_ = true;
  sessions_.clear();
  for (const HostSessionInfo& info : infos) sessions_[info.id] = info;
  std::vector<HostSessionInfo> unknown;
  for (const HostSessionInfo& info : infos) {
    if (records_.record(info.id) == nullptr) unknown.push_back(info);
  }
  if (!unknown.empty()) owner_.adoptUnknown(unknown);
  records_.changeRecords([this](std::vector<SessionRecord>& records) {
    std::vector<Uuid> changed;
    for (SessionRecord& record : records) {
      const HostSessionInfo* info = session(record.id);
      SessionState state = record.state;
      if (info == nullptr || !info->running) {
        state = SessionState::exited;
      } else if (record.state == SessionState::exited) {
        state = SessionState::unknown;
      }
      if (state != record.state) {
        record.state = state;
        changed.push_back(record.id);
      }
    }
    return changed;
  });
  records_.save();
}

// ---- The gate before every create ------------------------------------------------

bool SessionHostLink::canStart(std::function<void()> retry) { return gate(retry, std::nullopt); }

bool SessionHostLink::canResume(const Uuid& id) { return gate(nullptr, id); }

std::size_t SessionHostLink::runningCount() const {
  return static_cast<std::size_t>(
      std::count_if(sessions_.begin(), sessions_.end(), [](const auto& entry) { return entry.second.running; }));
}

bool SessionHostLink::gate(const std::function<void()>& deferStart, const std::optional<Uuid>& deferResume) {
  if (!client_) connect();
  if (!client_ || notAnswering_) {
    alertUnavailable();
    return false;
  }
  if (replacing_ || !version_) {
    defer(deferStart, deferResume);
    return false;
  }
  if (*version_ == protocolVersion) return true;

  const std::size_t running = runningCount();
  bool restart = false;
  if (restartAnswer_ != nullptr && restartAnswer_->has_value()) {
    restart = **restartAnswer_;
  } else {
    const std::shared_ptr<HostClient> askedOn = client_;
    restart =
        context_.questions->confirm(std::string(StoreTexts::olderHostCannotStart),
                                    StoreTexts::restartOlderHost(running), std::string(StoreTexts::restartHostButton));
    if (restartAnswer_ != nullptr) *restartAnswer_ = restart;
    if (restart && client_ != askedOn && client_) {
      // Another link came up meanwhile: its hello decides.
      defer(deferStart, deferResume);
      if (version_ == protocolVersion) runDeferred();
      return false;
    }
  }
  if (!restart) return false;
  defer(deferStart, deferResume);
  replaceHost();
  return false;
}

void SessionHostLink::defer(const std::function<void()>& start, const std::optional<Uuid>& resume) {
  if (start) startAfterRestart_ = start;
  if (resume &&
      std::find(resumesAfterRestart_.begin(), resumesAfterRestart_.end(), *resume) == resumesAfterRestart_.end()) {
    resumesAfterRestart_.push_back(*resume);
  }
}

void SessionHostLink::runDeferred() {
  std::function<void()> start = std::exchange(startAfterRestart_, nullptr);
  std::vector<Uuid> resumes = std::exchange(resumesAfterRestart_, {});
  if (start) start();
  for (const Uuid& id : resumes) owner_.resumeExited(id);
}

void SessionHostLink::dropDeferred() {
  startAfterRestart_ = nullptr;
  resumesAfterRestart_.clear();
}

bool SessionHostLink::askToRestart(std::size_t running) {
  const std::optional<std::size_t> chosen = context_.questions->choose(
      StoreTexts::keepOrRestartOlderHost(running), std::string(StoreTexts::newSessionsNeedNewHostInformative),
      {std::string(StoreTexts::keepButton), std::string(StoreTexts::restartButton)});
  return chosen == std::size_t{1};
}

SessionHostLink::OneRestartAnswer::OneRestartAnswer(SessionHostLink& link)
    : link_(link), outer_(std::exchange(link.restartAnswer_, &answer_)) {}

SessionHostLink::OneRestartAnswer::~OneRestartAnswer() { link_.restartAnswer_ = outer_; }
