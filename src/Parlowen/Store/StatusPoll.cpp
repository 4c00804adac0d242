#include "Store/SessionStore.h"

#include "agent/ClaudeTranscript.h"
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"

#include <algorithm>

namespace {

/// Sets a flag for as long as it lives.
class Raised {
 public:
  explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

 private:
  bool& flag_;
};

/// Seconds the agent's status may stay away before a session counts as unknown.
double secondsBetween(Monotonic from, Monotonic to) { return (to - from).count(); }

}  // namespace

// ---- The tick ---------------------------------------------------------------

void SessionStore::poll() {
  // A modal question inside our own pass runs a nested main loop, and the
  // timer fires in it: that tick must not start a second pass.
  if (polling_ || menuOpen) return;
  Raised inPass(polling_);
  disconnectIdleSessions(context_.clock->now());
  refreshMergeRequestInfo();
  findOlderArtifactTitles();
  if (pollReading_) return;

  pollReading_ = true;
  PollRequest request = pollRequest(context_.clock->monotonicNow());
  std::weak_ptr<SessionStore> weak = weak_from_this();
  pollThread_.push([reader = pollReader_, request = std::move(request), weak] {
    std::optional<PollFacts> facts;
    try {
      facts = reader->read(request);
    } catch (const std::exception& error) {
      g_warning("Reading the agent's files threw: %s", error.what());
    }
    postToMain(weak, [facts = std::move(facts)](SessionStore& self) mutable {
      if (facts) {
        self.applyPoll(std::move(*facts));
      } else {
        self.pollReading_ = false;
      }
    });
  });
}

PollRequest SessionStore::pollRequest(Monotonic now) const {
  PollRequest request;
  request.selected = *selectedId;
  request.usageFileDate = usageFileDate;
  request.now = now;
  for (const SessionRecord& record : *sessions) {
    PollRequest::Session session;
    session.id = record.id;
    session.terminal = record.terminal == true;
    session.rebuildLinks = record.linkRule != 2;
    if (auto host = hostSessions.find(record.id); host != hostSessions.end()) {
      session.running = host->second.running;
      session.pid = host->second.pid;
    }
    session.cwd = record.cwd;
    session.claudeSessionId = record.claudeSessionId;
    request.sessions.push_back(std::move(session));
  }
  return request;
}

// ---- Applying a read ------------------------------------------------------------

void SessionStore::applyPoll(PollFacts facts) {
  pollReading_ = false;
  Raised inPass(polling_);
  applyUsage(facts.usage);
  for (const std::string& gone : facts.droppedTranscripts) transcripts.erase(gone);
  for (auto& [id, cursor] : facts.transcripts) transcripts.insert_or_assign(id, std::move(cursor));

  const Date now = context_.clock->now();
  const Monotonic monotonicNow = context_.clock->monotonicNow();
  std::vector<SessionRecord> working = *sessions;
  std::vector<std::tuple<SessionRecord, SessionState, SessionState>> transitions;
  bool titlesChanged = false;
  for (SessionRecord& record : working) pollRecord(record, facts, now, monotonicNow, transitions, titlesChanged);

  if (facts.shownFolder) readPlace_.emplace(*facts.shownFolder, facts.shownPlace);
  updateActivePlace(working);
  readPlace_.reset();

  if (working != *sessions) {
    sessions.set(std::move(working));
    save();
    for (const auto& [record, from, to] : transitions) {
      SessionRecord changed = record;
      changed.state = to;
      if (onTransition) onTransition(changed, from, to);
    }
  } else if (titlesChanged) {
    save();
  }
}

void SessionStore::pollRecord(SessionRecord& r, const PollFacts& facts, Date now, Monotonic monotonicNow,
                              std::vector<std::tuple<SessionRecord, SessionState, SessionState>>& transitions,
                              bool& titlesChanged) {
  // Host facts as they are now; a file read for a process the host has
  // since replaced does not count.
  bool running = false;
  const ClaudeStatusFile* f = nullptr;
  if (auto host = hostSessions.find(r.id); host != hostSessions.end() && host->second.running) {
    running = true;
    auto status = facts.statusFiles.find(r.id);
    if (status != facts.statusFiles.end() && status->second.pid == host->second.pid) f = &status->second.file;
  }

  bool isCompacting = false;
  if (f != nullptr) {
    if (f->status) lastStatusRead[r.id] = monotonicNow;
    if (f->sessionId) r.claudeSessionId = *f->sessionId;

    const TranscriptCursor* cursor = nullptr;
    if (f->sessionId) {
      if (auto found = transcripts.find(*f->sessionId); found != transcripts.end()) cursor = &found->second;
    }
    const ClaudeTranscript::Titles* found = cursor != nullptr ? &cursor->found() : nullptr;

    std::optional<std::string> title =
        autoTitle(*f, found ? found->custom : std::nullopt, found ? found->ai : std::nullopt,
                  found ? found->firstPrompt : std::nullopt);
    if (title) {
      r.name = title;
    } else if (f->nameSource == "derived" && r.name && f->name && *r.name == *f->name) {
      r.name.reset();
    }

    if (found) {
      if (auto prompt = found->lastPrompt()) r.lastPrompt = prompt;
      if (r.linkRule != 2) {
        r.addMergeRequests(found->mergeRequests, true);
        r.artifacts = found->artifacts;
        r.linkRule = 2;
      } else {
        r.addMergeRequests(found->mergeRequests, false);
      }
      if (!found->artifacts.empty()) {
        std::vector<std::string> artifacts = r.artifacts.value_or(std::vector<std::string>{});
        ClaudeTranscript::mention(found->artifacts, artifacts,
                                  [](const std::string& link) { return artifactID(link); });
        r.artifacts = std::move(artifacts);
      }
      // Named references, not a structured binding: clang 14 cannot capture those.
      for (const auto& entry : found->artifactTitles) {
        const std::string& artifactId = entry.first;
        const std::string& title = entry.second;
        auto known = artifactTitles->find(artifactId);
        if (known != artifactTitles->end() && known->second == title) continue;
        artifactTitles.update([&](std::map<std::string, std::string>& titles) { titles[artifactId] = title; });
        titlesChanged = true;
      }
    }

    isCompacting = idleCompaction(r, *f, found ? std::optional<long long>(found->turnStarts) : std::nullopt, now);

    if (f->statusUpdatedAt && r.archived != true && r.ignoredStatusAt != f->statusUpdatedAt) {
      r.lastActivity = Dates::fromUnixSeconds(*f->statusUpdatedAt / 1000.0);
    }

    if (f->cwd && *f->cwd != r.cwd) {
      auto located = facts.locations.find(*f->cwd);
      const RepoLocation location = located != facts.locations.end() ? located->second : Git::locate(*f->cwd);
      ensureRepo(location);
      r.cwd = *f->cwd;
      r.repoRoot = location.root;
      r.worktreeLabel = location.worktreeLabel;
    }
  }

  Monotonic reference = monotonicNow;
  if (auto read = lastStatusRead.find(r.id); read != lastStatusRead.end()) {
    reference = read->second;
  } else if (auto tracked = trackedSince.find(r.id); tracked != trackedSince.end()) {
    reference = tracked->second;
  }
  trackedSince.try_emplace(r.id, monotonicNow);

  SessionState next = r.state;
  if (isCompacting) {
    next = r.state;
  } else if (r.terminal == true && f == nullptr) {
    next = running ? SessionState::idle : SessionState::exited;
  } else {
    std::optional<std::string_view> status;
    if (f != nullptr && f->status) status = *f->status;
    next = nextState(r.state, status, running, viewed(r.id), secondsBetween(reference, monotonicNow));
  }
  if (next != r.state) {
    transitions.emplace_back(r, r.state, next);
    r.state = next;
  }
}

// ---- Compaction, idle disconnect, usage -------------------------------------------

bool SessionStore::idleCompaction(SessionRecord& record, const ClaudeStatusFile& file,
                                  std::optional<long long> turnStarts, Date now) {
  IdleCompactionWatch& watch = compactionWatch[record.id];
  std::optional<std::string_view> status;
  if (file.status) status = *file.status;
  if (watch.update(status, turnStarts, now)) {
    compacting.insert(record.id);
    record.ignoredStatusAt = file.statusUpdatedAt;
    return true;
  }
  if (compacting.erase(record.id) > 0) {
    // The spell just ended: an "idle" it ended on is the agent's own too.
    record.ignoredStatusAt = file.status == "idle" ? file.statusUpdatedAt : std::nullopt;
  }
  return false;
}

void SessionStore::disconnectIdleSessions(Date now) {
  const std::int64_t hours = context_.defaults->integer("disconnectIdleHours").value_or(0);
  if (hours < 1) return;
  std::set<Uuid> idle = idleToDisconnect(*sessions, static_cast<double>(hours) * 3600.0, *selectedId, now);
  if (!idle.empty()) disconnect(idle);
}

void SessionStore::readUsage() { applyUsage(PollReader::readUsage(context_.rateLimitsFile, usageFileDate)); }

void SessionStore::applyUsage(const std::optional<UsageReading>& reading) {
  // An unreadable or half-written file is tried again on the next tick.
  if (!reading || !reading->limits) return;
  if (usageFileDate == reading->modified) return;
  usageFileDate = reading->modified;
  const RateLimits& fresh = *reading->limits;
  const RateLimits merged = usage->has_value() ? (*usage)->keepingNewer(fresh) : fresh;
  if (!usage->has_value() || merged != **usage) usage.set(merged);
  if (merged == fresh) usageUpdated.set(reading->modified);
}
