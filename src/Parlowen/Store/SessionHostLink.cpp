// The store's link to the session host: connecting, applying what the host
// sends, taking over its sessions, losing it, the gate every start passes,
// and replacing a host of an older build.
//
// Questions run nested main loops, during which frames, the poll and the
// loss of the link arrive: nothing here keeps a record reference or the
// client across a question, and the link is checked again after one.
#include "Store/SessionStore.h"

#include "wire/HostAction.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace {

std::string socketTooLongMessage(const std::string& socketPath) {
  return "The session host could not be started: the path to its socket is too long for Linux, which allows " +
         std::to_string(FrameConnection::maxPathLength) + " bytes. Set VIZARIZE_VOVORUD_EZU to a shorter folder.\n\n" +
         socketPath;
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

void SessionStore::connect() {
  std::shared_ptr<HostClient> link = HostClient::create(context_.socketPath, context_.hostExecutable);
  std::weak_ptr<SessionStore> weak = weak_from_this();
  std::weak_ptr<HostClient> weakLink = link;
  // A client the store has let go of may still report: only the current one counts.
  link->onMessage = [weak, weakLink](const HostMessage& message) {
    auto self = weak.lock();
    if (self && self->client && self->client == weakLink.lock()) self->handle(message);
  };
  link->onDisconnect = [weak, weakLink] {
    auto self = weak.lock();
    if (self && self->client && self->client == weakLink.lock()) self->hostDisconnected();
  };
  try {
    link->connect();
  } catch (...) {
    connectError = std::current_exception();
    hostDisconnected();
    return;
  }
  client = std::move(link);
  connectError = nullptr;
}

void SessionStore::hostDisconnected() {
  client.reset();
  hostVersion.reset();
  resuming.clear();
  resumeOnExit.clear();
  for (auto& [id, info] : hostSessions) info.running = false;
  sessions.edit([](std::vector<SessionRecord>& records) {
    bool changed = false;
    for (SessionRecord& record : records) {
      if (record.state == SessionState::exited) continue;
      record.state = SessionState::exited;
      changed = true;
    }
    return changed;
  });
  save();
  if (std::exchange(replacingHost, false)) {
    // The old host has gone; the new one is started by this connect. A
    // failure comes back here with replacingHost false.
    connect();
    return;
  }
  if (hasDeferred()) {
    // A start or resume waited for this link's hello, which will never come.
    dropDeferred();
    alertHostUnavailable();
  }
}

void SessionStore::alertHostUnavailable() {
  const std::string message =
      isPathTooLong(connectError) ? socketTooLongMessage(context_.socketPath) : std::string(hostMissingMessage);
  context_.questions->alert(message, "");
}

// ---- Messages -------------------------------------------------------------------

void SessionStore::handle(const HostMessage& message) {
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
          if (record(value.id) != nullptr) {
            terminalView(value.id)->feed(
                std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
          }
        } else if constexpr (std::is_same_v<Case, HostMessage::Exited>) {
          applyExited(value.id);
        } else if constexpr (std::is_same_v<Case, HostMessage::Error>) {
          context_.questions->alert(std::string(hostReportedPrefix) + value.text, "");
        }
      },
      message.value);
}

void SessionStore::applyHello(const HostMessage::Hello& hello) {
  hostVersion = hello.protocolVersion;
  const auto running = static_cast<std::size_t>(std::count_if(
      hello.sessions.begin(), hello.sessions.end(), [](const HostSessionInfo& info) { return info.running; }));
  switch (hostAction(hello.protocolVersion, running)) {
    case HostAction::use:
      adopt(hello.sessions);
      runDeferred();
      return;
    case HostAction::askUser:
      adopt(hello.sessions);
      if (!askToRestartHost(running)) {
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

void SessionStore::replaceHost() {
  if (client) {
    replacingHost = true;
    client->send(ClientMessage::Shutdown{});
    return;
  }
  // The old host went while the user was asked: there is nothing to shut
  // down, so the new one is reached now.
  connect();
  if (client && hostVersion == protocolVersion) runDeferred();
}

void SessionStore::applyStarted(const HostSessionInfo& info) {
  resuming.erase(info.id);
  hostSessions[info.id] = info;
  lastStatusRead.erase(info.id);
  trackedSince[info.id] = context_.clock->monotonicNow();
  // A failed start reports its notice and exit next; its state waits for that.
  if (info.running) setState(SessionState::idle, info.id);
}

void SessionStore::applyReplay(const HostMessage::Replay& replay) {
  if (record(replay.id) == nullptr) return;
  std::shared_ptr<SessionTerminal> terminal = terminalView(replay.id);
  terminal->reset();
  if (replay.cols && replay.rows) {
    terminal->resize({static_cast<int>(*replay.cols), static_cast<int>(*replay.rows)});
  }
  // The terminal holds back its answers to queries in the replayed bytes,
  // however late it parses them: the program asked them long ago.
  terminal->feedReplay(std::string_view(reinterpret_cast<const char*>(replay.data.data()), replay.data.size()));
  pendingRedraw.insert(replay.id);
  terminalShown(replay.id);
}

void SessionStore::applyExited(const Uuid& id) {
  if (auto info = hostSessions.find(id); info != hostSessions.end()) info->second.running = false;
  setState(SessionState::exited, id);
  if (resumeOnExit.erase(id) > 0) resumeIfExited(id);
}

void SessionStore::adopt(const std::vector<HostSessionInfo>& infos) {
  hostSessions.clear();
  for (const HostSessionInfo& info : infos) hostSessions[info.id] = info;
  // git runs on this thread: once per folder, however many sessions share it.
  std::map<std::string, RepoLocation> located;
  for (const HostSessionInfo& info : infos) {
    if (record(info.id) != nullptr) continue;
    auto known = located.find(info.cwd);
    if (known == located.end()) known = located.emplace(info.cwd, Git::locate(info.cwd)).first;
    const RepoLocation location = known->second;
    ensureRepo(location);
    sessions.update([&](std::vector<SessionRecord>& records) {
      records.emplace_back(info.id, info.cwd, location.root, location.worktreeLabel, std::nullopt, "", false,
                           SessionState::unknown, std::nullopt, false);
    });
  }
  sessions.edit([this](std::vector<SessionRecord>& records) {
    bool changed = false;
    for (SessionRecord& record : records) {
      auto info = hostSessions.find(record.id);
      SessionState state = record.state;
      if (info == hostSessions.end() || !info->second.running) {
        state = SessionState::exited;
      } else if (record.state == SessionState::exited) {
        state = SessionState::unknown;
      }
      if (state != record.state) {
        record.state = state;
        changed = true;
      }
    }
    return changed;
  });
  save();
}

void SessionStore::setState(SessionState state, const Uuid& id) {
  const SessionRecord* found = record(id);
  if (found == nullptr || found->state == state) return;
  updateRecord(id, [state](SessionRecord& record) { record.state = state; });
  save();
}

// ---- The gate before every create ------------------------------------------------

bool SessionStore::hostCanStart(std::function<void()> retry) { return hostGate(retry, std::nullopt); }

bool SessionStore::hostCanResume(const Uuid& id) { return hostGate(nullptr, id); }

bool SessionStore::hostGate(const std::function<void()>& deferStart, const std::optional<Uuid>& deferResume) {
  if (!client) connect();
  if (!client) {
    alertHostUnavailable();
    return false;
  }
  if (replacingHost || !hostVersion) {
    defer(deferStart, deferResume);
    return false;
  }
  if (*hostVersion == protocolVersion) return true;

  const auto running = static_cast<std::size_t>(
      std::count_if(hostSessions.begin(), hostSessions.end(), [](const auto& entry) { return entry.second.running; }));
  bool restart = false;
  if (restartAnswer_ != nullptr && restartAnswer_->has_value()) {
    restart = **restartAnswer_;
  } else {
    const std::shared_ptr<HostClient> askedOn = client;
    restart = confirm("The session host from an earlier build can't start new sessions. Restart it now? Its " +
                          std::to_string(running) + " running sessions will end.",
                      "Restart Host");
    if (restartAnswer_ != nullptr) *restartAnswer_ = restart;
    if (restart && client != askedOn && client) {
      // Another link came up meanwhile: its hello decides.
      defer(deferStart, deferResume);
      if (hostVersion == protocolVersion) runDeferred();
      return false;
    }
  }
  if (!restart) return false;
  defer(deferStart, deferResume);
  replaceHost();
  return false;
}

void SessionStore::defer(const std::function<void()>& start, const std::optional<Uuid>& resume) {
  if (start) startAfterHostRestart = start;
  if (resume && std::find(resumeAfterHostRestart.begin(), resumeAfterHostRestart.end(), *resume) ==
                    resumeAfterHostRestart.end()) {
    resumeAfterHostRestart.push_back(*resume);
  }
}

void SessionStore::runDeferred() {
  std::function<void()> start = std::exchange(startAfterHostRestart, nullptr);
  std::vector<Uuid> resumes = std::exchange(resumeAfterHostRestart, {});
  if (start) start();
  for (const Uuid& id : resumes) resumeIfExited(id);
}

void SessionStore::dropDeferred() {
  startAfterHostRestart = nullptr;
  resumeAfterHostRestart.clear();
}

bool SessionStore::askToRestartHost(std::size_t running) {
  const std::optional<std::size_t> chosen =
      context_.questions->choose("An older session host from a previous build is running " + std::to_string(running) +
                                     " sessions. Keep using it until they end, or restart it and end them?",
                                 "New sessions need the new host.", {"Keep", "Restart"});
  return chosen == std::size_t{1};
}
