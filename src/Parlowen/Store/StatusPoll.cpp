/*
 * Runs the status poll. A timer calls tick, which disconnects idle sessions, emits ticked, then
 * builds a PollRequest of the running and selected records for the single reader thread; apply
 * takes the facts back on the main loop. Each record goes through pollRecord, which copies it only
 * when the status file, transcript or state rules change it, and the changed copies are stored by
 * id in one changeRecords call. Between passes the poll keeps per-session times, compaction
 * watches and transcript summaries, and a Settled value lets a pass look at live records alone
 * while the generation and running set hold. `reading_` keeps one read out at a time; `polling_`
 * keeps a nested main loop from starting a second pass.
 */
#include "Store/StatusPoll.h"

#include "Store/SessionHostLink.h"
#include "Store/SessionRecords.h"
#include "Store/StoreContext.h"
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"
#include "base/MainLoopSources.h"

#include <algorithm>

namespace {

using Changes = std::vector<std::pair<std::size_t, SessionRecord>>;

/// Puts each changed record back in its place, found by its id should the
/// records have moved meanwhile; the ids of those put.
std::vector<Uuid> replace(std::vector<SessionRecord>& records, Changes& changes) {
  std::vector<Uuid> put;
  for (auto& [index, record] : changes) {
    // A named reference: clang 14 cannot capture a structured binding.
    const auto& id = record.id;
    // The stored index is tried first; if the records shifted so that it is out of range or holds
    // another id, a linear search by id finds the record. E.g. a change taken at index 3, after
    // the record at 1 was removed, lands at index 2.
    auto place =
        index < records.size() && records[index].id == id
            ? records.begin() + static_cast<std::ptrdiff_t>(index)
            : std::find_if(records.begin(), records.end(), [&](const SessionRecord& kept) { return kept.id == id; });
    // The record was removed since the read: its change is dropped and its id left out of the
    // result.
    if (place == records.end()) continue;
    *place = std::move(record);
    put.push_back(id);
  }
  return put;
}

/// Sets a flag for as long as it lives.
class Raised {
 public:
  // The flag is set to false on destruction, so it falls on every exit from the scope, a thrown
  // exception included.
  explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// The reader gets the folders and rate-limits file at construction; `started_` keeps the
// subscription to the link's started signal for the poll's lifetime.
StatusPoll::StatusPoll(SessionRecords& records, const StoreContext& context, PollOwner& owner, Outputs outputs,
                       SessionHostLink& link)
    : records_(records),
      context_(context),
      owner_(owner),
      outputs_(outputs),
      link_(link),
      reader_(std::make_shared<PollReader>(
          PollReader::Folders{context.agentSessionsDir, context.claudeProjectsDir, context.rateLimitsFile})),
      started_(link.started.connect([this](const Uuid& id) { sessionStarted(id); })) {}

void StatusPoll::start() {
  timer_ = MainLoopSources::timeout(
      "StatusPoll: tick",
      [this, owner = records_.lifetime()] {
        // The timer holds the records' owner weakly: once it is gone a tick is skipped. Exceptions
        // are logged and swallowed, and the callback returns true whether the tick ran, threw or
        // was skipped.
        if (auto alive = owner.lock()) {
          try {
            tick();
          } catch (const std::exception& error) {
            g_warning("The status poll threw: %s", error.what());
          } catch (...) {
            g_warning("The status poll threw");
          }
        }
        return true;
      },
      tickMilliseconds);
}

// ---- The tick ---------------------------------------------------------------

void StatusPoll::tick() {
  // A modal question inside our own pass runs a nested main loop, and the
  // timer fires in it: that tick must not start a second pass.
  if (polling_ || owner_.menuOpen()) return;
  // Raised for the rest of this call, covering the idle disconnect, the ticked emission and the
  // sending of the read; apply raises it again when the facts come back.
  Raised inPass(polling_);
  const Clock& clock = *context_.clock;
  disconnectIdleSessions(clock.now());
  ticked.emit();
  // The disconnect and ticked run on every tick even while a read is out; only sending a new read
  // waits for the previous one.
  if (reading_) return;

  // `reading_` is cleared by apply and by the last callback given to run; while it is set, later
  // ticks send no read.
  reading_ = true;
  PollRequest request = this->request(clock.monotonicNow());
  // The job captures only a shared reference to the reader and the request, not `this`, so it can
  // run on the worker without touching the poll.
  thread_.run(
      "StatusPoll facts", records_.lifetime(),
      [reader = reader_, request = std::move(request)] { return reader->read(request); },
      [this](SessionRecords&, PollFacts facts) { apply(std::move(facts)); },
      [this](SessionRecords&, const std::string&) { reading_ = false; });
}

void StatusPoll::afterReads(std::function<void()> then) {
  // An empty job on the same single-threaded worker: because jobs there run one at a time in
  // order, `then` runs only after every earlier read has ended and been applied.
  thread_.run(
      "StatusPoll afterReads", records_.lifetime(), [] {}, [then = std::move(then)](SessionRecords&) { then(); });
}

std::vector<Uuid> StatusPoll::runningSessions() const {
  std::vector<Uuid> running;
  // apply binary-searches this list, so it depends on `link_.sessions()` yielding ids in sorted
  // order.
  for (const auto& [id, info] : link_.sessions()) {
    if (info.running) running.push_back(id);
  }
  return running;
}

const std::vector<std::size_t>* StatusPoll::liveRecords(const std::vector<Uuid>& running) const {
  // The settled live list holds only while nothing stored into the records since (same generation)
  // and the running set is unchanged. E.g. a session starting changes `running` and forces a pass
  // over every record.
  if (!settled_ || settled_->generation != records_.records().generation() || settled_->running != running)
    return nullptr;
  return &settled_->live;
}

PollRequest StatusPoll::request(Monotonic now) const {
  PollRequest request;
  request.selected = owner_.selection();
  request.usageFileDate = usageFileDate_;
  request.now = now;
  // The reader looks only at running sessions and the selected one.
  const auto add = [&](const SessionRecord& record) {
    const HostSessionInfo* host = link_.session(record.id);
    const bool running = host != nullptr && host->running;
    // Asked of every record after a change: what is not read is not copied.
    if (!running && request.selected != record.id) return;
    PollRequest::Session session;
    session.id = record.id;
    // `terminal` is compared with true, so an absent value counts as false.
    session.terminal = record.terminal == true;
    // Records whose links came from an older rule ask the reader to rebuild them; takeLinks then
    // replaces the record's lists.
    session.rebuildLinks = !record.linksCollectedByCurrentRule();
    // A host entry that is not running still reaches here when the record is selected; it carries
    // running false and the host's pid.
    if (host != nullptr) {
      session.running = host->running;
      session.pid = host->pid;
    }
    session.cwd = record.cwd;
    session.claudeSessionId = record.claudeSessionId;
    request.sessions.push_back(std::move(session));
  };
  const std::vector<SessionRecord>& records = *records_.records();
  // With the settled list valid, only live records are walked, and the selected record is added
  // afterwards if it was not among them; otherwise every record is walked.
  if (const std::vector<std::size_t>* live = liveRecords(runningSessions())) {
    for (std::size_t index : *live) add(records[index]);
    const bool selectedAdded =
        std::any_of(request.sessions.begin(), request.sessions.end(),
                    [&](const PollRequest::Session& session) { return request.selected == session.id; });
    if (request.selected && !selectedAdded) {
      // A selected id with no record in the store adds nothing.
      if (const SessionRecord* selected = records_.record(*request.selected)) add(*selected);
    }
  } else {
    for (const SessionRecord& record : records) add(record);
  }
  return request;
}

// ---- Applying a read ------------------------------------------------------------

void StatusPoll::apply(PollFacts facts) {
  // Cleared first so that, once this pass ends, the next tick can send a read.
  reading_ = false;
  Raised inPass(polling_);
  // Usage and transcripts are taken before any record is looked at, since pollRecord reads
  // `transcripts_` through transcript().
  applyUsage(facts.usage);
  takeTranscripts(facts);

  const Clock& clock = *context_.clock;
  Pass pass{clock.now(), clock.monotonicNow(), {}, false};
  // The generation is taken before the looking starts: look stops at the first sign of another
  // store, and the settle check below compares against it.
  const std::uint64_t generation = records_.records().generation();
  const std::vector<Uuid> running = runningSessions();
  const std::vector<SessionRecord>& records = *records_.records();
  // Records are copied only where this read changes them: at rest, a
  // store of many records costs what is running, not what is stored.
  Changes changed;
  std::vector<std::size_t> live;
  const auto look = [&](std::size_t index) {
    // A step's side effects (a project added, titles learnt) reach
    // observers; should one store into the records, the rest wait for the
    // next tick, which looks at every record.
    if (records_.records().generation() != generation) return;
    const SessionRecord& record = records[index];
    // `running` is sorted by id, which binary_search needs; `live` collects running records'
    // indices whether or not they change.
    if (std::binary_search(running.begin(), running.end(), record.id)) live.push_back(index);
    if (std::optional<SessionRecord> next = pollRecord(record, facts, pass)) {
      changed.emplace_back(index, std::move(*next));
    }
  };
  // `live` is rebuilt from scratch either way, from the settled indices or from every index.
  if (const std::vector<std::size_t>* settledLive = liveRecords(running)) {
    for (std::size_t index : *settledLive) look(index);
  } else {
    for (std::size_t index = 0; index < records.size(); ++index) look(index);
  }

  // `readPlace_` exists only around showPlaceOf, so placeRead answers with this read's place
  // during that call and with nothing afterwards.
  if (facts.shownFolder) readPlace_.emplace(*facts.shownFolder, facts.shownPlace);
  const SessionRecord* selected = nullptr;
  if (const std::optional<Uuid>& id = owner_.selection()) {
    // The selection is shown as this pass leaves it: from its pending change when it has one,
    // since changes are not stored yet, else from the stored record; null when the selection has
    // no record.
    auto mine =
        std::find_if(changed.begin(), changed.end(), [&](const auto& change) { return change.second.id == *id; });
    selected = mine != changed.end() ? &mine->second : records_.record(*id);
  }
  owner_.showPlaceOf(selected);
  readPlace_.reset();

  // One changeRecords call stores every change, which the settle check counts as a single step of
  // the generation.
  if (!changed.empty()) records_.changeRecords([&](std::vector<SessionRecord>& all) { return replace(all, changed); });
  // Settled only when nothing but this pass stored into the records.
  if (records_.records().generation() == generation + (changed.empty() ? 0 : 1)) {
    settled_ = Settled{records_.records().generation(), running, std::move(live)};
  } else {
    settled_.reset();
  }

  // Records are saved when they changed or when only artifact titles did; transitions are reported
  // only after the changes are stored.
  if (!changed.empty()) {
    records_.save();
    reportTransitions(pass.transitions);
  } else if (pass.titlesChanged) {
    records_.save();
  }
}

void StatusPoll::takeTranscripts(PollFacts& facts) {
  // Dropped transcripts are erased before new cursors are taken, so an id both dropped and sent
  // again keeps its new summary.
  for (const std::string& gone : facts.droppedTranscripts) transcripts_.erase(gone);
  for (auto& [id, cursor] : facts.transcripts) transcripts_.insert_or_assign(id, std::move(cursor));
}

void StatusPoll::reportTransitions(const Transitions& transitions) const {
  if (!owner_.wantsTransitions()) return;
  for (const auto& [record, from, to] : transitions) {
    // The tuple holds the record as it was before the move, so the reported copy gets its new
    // state set here.
    SessionRecord changed = record;
    changed.state = to;
    owner_.transition(changed, from, to);
  }
}

// ---- One record -------------------------------------------------------------------

std::optional<SessionRecord> StatusPoll::pollRecord(const SessionRecord& record, const PollFacts& facts, Pass& pass) {
  const HostFacts host = hostFacts(record, facts);
  // With no matching status file, only the state rules run, and the record is copied only when its
  // state moves.
  if (host.file == nullptr) {
    // Without a status file only the state can move.
    const SessionState next = nextState(record, host, false, pass.monotonicNow);
    if (next == record.state) return std::nullopt;
    pass.transitions.emplace_back(record, record.state, next);
    SessionRecord changed = record;
    changed.state = next;
    return changed;
  }
  // With a file, the copy takes every field first, the state rules then see the updated copy, and
  // the copy is dropped when it ends equal to the record.
  SessionRecord changed = record;
  const bool compacting = takeStatusFile(changed, *host.file, facts, pass);
  const SessionState next = nextState(changed, host, compacting, pass.monotonicNow);
  if (next != changed.state) {
    pass.transitions.emplace_back(changed, changed.state, next);
    changed.state = next;
  }
  if (changed == record) return std::nullopt;
  return changed;
}

StatusPoll::HostFacts StatusPoll::hostFacts(const SessionRecord& record, const PollFacts& facts) const {
  const HostSessionInfo* host = link_.session(record.id);
  // A session the host does not know or does not run yields running false and no file.
  if (host == nullptr || !host->running) return {};
  HostFacts found{true, nullptr};
  auto status = facts.statusFiles.find(record.id);
  // A status file counts only when its pid matches the host's current pid, so a file left by an
  // earlier process of the session is ignored.
  if (status != facts.statusFiles.end() && status->second.pid == host->pid) found.file = &status->second.file;
  return found;
}

bool StatusPoll::takeStatusFile(SessionRecord& record, const ClaudeStatusFile& file, const PollFacts& facts,
                                Pass& pass) {
  // Only a status value refreshes the silence clock; a file without one does not.
  if (file.status) lastStatusRead_[record.id] = pass.monotonicNow;
  if (file.sessionId) record.claudeSessionId = *file.sessionId;

  // The transcript is looked up by the session id the file reports.
  const TranscriptSummary* titles = file.sessionId ? transcript(*file.sessionId) : nullptr;
  takeName(record, file, titles);
  if (titles != nullptr) takeTranscript(record, *titles, pass);

  // Compaction is decided before takeActivity, which reads the `ignoredStatusAt` that
  // idleCompaction sets; turnStarts reaches the watch only when a transcript is known.
  const bool compacting = idleCompaction(
      record, file, titles != nullptr ? std::optional<long long>(titles->turnStarts) : std::nullopt, pass.now);
  takeActivity(record, file);
  followFolder(record, file, facts);
  return compacting;
}

void StatusPoll::takeName(SessionRecord& record, const ClaudeStatusFile& file, const TranscriptSummary* titles) {
  std::optional<std::string> title =
      autoTitle(file, titles ? titles->custom : std::nullopt, titles ? titles->ai : std::nullopt,
                titles ? titles->firstPrompt : std::nullopt);
  // A title from autoTitle wins. Otherwise a name the file marks as derived is cleared only while
  // the record still holds exactly that name, so a different name stays.
  if (title) {
    record.name = title;
  } else if (file.nameSource == "derived" && record.name && file.name && *record.name == *file.name) {
    record.name.reset();
  }
}

void StatusPoll::takeTranscript(SessionRecord& record, const TranscriptSummary& transcript, Pass& pass) {
  if (transcript.lastPrompt) record.lastPrompt = transcript.lastPrompt;
  takeLinks(record, transcript);
  takeArtifactTitles(transcript, pass);
}

void StatusPoll::takeLinks(SessionRecord& record, const TranscriptSummary& titles) {
  if (!record.linksCollectedByCurrentRule()) {
    // Collected by an older rule: the transcript's lists replace the record's.
    record.addMergeRequests(titles.mergeRequests, true);
    record.artifacts = titles.artifacts;
    record.linkRule = SessionRecord::currentLinkRule;
  } else {
    record.addMergeRequests(titles.mergeRequests, false);
  }
  // On every pass the transcript's artifacts are merged into the record's list through mention,
  // with artifactID as its key function; after a rule change, this runs on the list just replaced.
  if (!titles.artifacts.empty()) {
    std::vector<std::string> artifacts = record.artifacts.value_or(std::vector<std::string>{});
    ClaudeTranscript::mention(titles.artifacts, artifacts, [](const std::string& link) { return artifactID(link); });
    record.artifacts = std::move(artifacts);
  }
}

void StatusPoll::takeArtifactTitles(const TranscriptSummary& titles, Pass& pass) {
  Observed<std::map<std::string, std::string>>& known = outputs_.artifactTitles;
  // Named references, not a structured binding: clang 14 cannot capture those.
  for (const auto& entry : titles.artifactTitles) {
    const std::string& artifactId = entry.first;
    const std::string& title = entry.second;
    auto found = known->find(artifactId);
    // Unchanged titles are skipped, so the observed map is edited, and a save triggered, only for
    // a new or different title.
    if (found != known->end() && found->second == title) continue;
    known.edit([&](std::map<std::string, std::string>& all) {
      all[artifactId] = title;
      return true;
    });
    pass.titlesChanged = true;
  }
}

void StatusPoll::takeActivity(SessionRecord& record, const ClaudeStatusFile& file) {
  // Only for records not archived, and not for a status time set aside by compaction.
  // statusUpdatedAt is in milliseconds, hence the division: 1500 becomes 1.5 seconds.
  if (file.statusUpdatedAt && record.archived != true && record.ignoredStatusAt != file.statusUpdatedAt) {
    record.lastActivity = Dates::fromUnixSeconds(*file.statusUpdatedAt / 1000.0);
  }
}

void StatusPoll::followFolder(SessionRecord& record, const ClaudeStatusFile& file, const PollFacts& facts) {
  // Nothing moves when the file gives no folder or the record's own.
  if (!file.cwd || *file.cwd == record.cwd) return;
  // The reader located every folder that differed from the record's when it
  // was asked; one it did not (the record moved since) waits for the next
  // read, so no git runs here.
  auto located = facts.locations.find(*file.cwd);
  if (located == facts.locations.end()) return;
  const RepoLocation& location = located->second;
  // The store is given the location first; then folder, root and worktree label change together.
  records_.ensureRepo(location);
  record.cwd = *file.cwd;
  record.repoRoot = location.root;
  record.worktreeLabel = location.worktreeLabel;
}

double StatusPoll::silence(const Uuid& id, Monotonic now) {
  // Silence counts from the last status read, else from the first tracking, else from now (0
  // seconds). E.g. tracked at 100 s with no status since, now 130 s: 30.
  Monotonic since = now;
  if (auto read = lastStatusRead_.find(id); read != lastStatusRead_.end()) {
    since = read->second;
  } else if (auto tracked = trackedSince_.find(id); tracked != trackedSince_.end()) {
    since = tracked->second;
  }
  // try_emplace starts tracking on the first call without moving an existing start.
  trackedSince_.try_emplace(id, now);
  return (now - since).count();
}

SessionState StatusPoll::nextState(const SessionRecord& record, const HostFacts& host, bool compacting, Monotonic now) {
  // Before a host has said what runs (the link comes after the window's
  // first frame, a hello may be slow), no host facts do not mean ended.
  if (!link_.heardFromHost()) return record.state;
  // Taken before the compacting return because silence() also starts tracking, so a compacting
  // session is tracked too.
  const double silent = silence(record.id, now);
  if (compacting) return record.state;
  // A terminal record with no status file maps the host's running flag straight to idle or exited,
  // bypassing the status rules.
  if (record.terminal == true && host.file == nullptr) {
    return host.running ? SessionState::idle : SessionState::exited;
  }
  std::optional<std::string_view> status;
  if (host.file != nullptr && host.file->status) status = *host.file->status;
  // Every other case goes to the free nextState with the status value, if any, whether the host
  // runs the session, whether the owner views it, and the silence.
  return ::nextState(record.state, status, host.running, owner_.viewed(record.id), silent);
}

// ---- Compaction, idle disconnect, usage -------------------------------------------

bool StatusPoll::idleCompaction(SessionRecord& record, const ClaudeStatusFile& file,
                                std::optional<long long> turnStarts, Date now) {
  // operator[] creates a watch the first time a session is seen.
  IdleCompactionWatch& watch = compactionWatch_[record.id];
  std::optional<std::string_view> status;
  if (file.status) status = *file.status;
  if (watch.update(status, turnStarts, now)) {
    compacting_.insert(record.id);
    // While compacting, the status time is set aside so takeActivity will not count it as
    // activity.
    record.ignoredStatusAt = file.statusUpdatedAt;
    return true;
  }
  // erase returns 1 only on the first pass after a spell, so this runs once per spell.
  if (compacting_.erase(record.id) > 0) {
    // The spell just ended: an "idle" it ended on is the agent's own too.
    record.ignoredStatusAt = file.status == "idle" ? file.statusUpdatedAt : std::nullopt;
  }
  return false;
}

void StatusPoll::disconnectIdleSessions(Date now) {
  const std::int64_t hours = context_.defaults->get(Settings::keys().disconnectIdleHours);
  // Values below one hour turn the feature off; e.g. 2 allows 7200 seconds of idleness.
  if (hours < 1) return;
  std::set<Uuid> idle =
      idleToDisconnect(*records_.records(), static_cast<double>(hours) * 3600.0, owner_.selection(), now);
  if (!idle.empty()) owner_.endSessions(idle);
}

// Reads on the calling thread with the current file date, then goes through the same applyUsage as
// a poll read.
void StatusPoll::readUsage() { applyUsage(PollReader::readUsage(context_.rateLimitsFile, usageFileDate_)); }

void StatusPoll::applyUsage(const std::optional<UsageReading>& reading) {
  // An unreadable or half-written file is tried again on the next tick.
  if (!reading || !reading->limits) return;
  // The same modification date as last taken means nothing new, so observers are not told again.
  if (usageFileDate_ == reading->modified) return;
  usageFileDate_ = reading->modified;
  const RateLimits& fresh = *reading->limits;
  Observed<std::optional<RateLimits>>& usage = outputs_.usage;
  // keepingNewer merges the fresh reading into the current limits. usage is set only when the
  // merge differs; usageUpdated moves only when the fresh reading won whole. E.g. if the stored
  // limits hold something newer, merged differs from fresh and the date stays.
  const RateLimits merged = usage->has_value() ? (*usage)->keepingNewer(fresh) : fresh;
  if (!usage->has_value() || merged != **usage) usage.set(merged);
  if (merged == fresh) outputs_.usageUpdated.set(reading->modified);
}

// ---- What others ask -----------------------------------------------------------------

void StatusPoll::sessionStarted(const Uuid& id) {
  // A started session forgets its last status read and counts silence from now, overwriting any
  // earlier tracking start.
  lastStatusRead_.erase(id);
  trackedSince_[id] = context_.clock->monotonicNow();
}

const TranscriptSummary* StatusPoll::transcript(const std::string& agentSessionId) const {
  auto found = transcripts_.find(agentSessionId);
  return found != transcripts_.end() ? &found->second : nullptr;
}

std::optional<std::optional<GitPlace>> StatusPoll::placeRead(const std::string& folder) const {
  // The outer optional is empty when no read is being applied or it concerns another folder; the
  // inner one is the reader's answer, itself possibly empty.
  if (!readPlace_ || readPlace_->first != folder) return std::nullopt;
  return readPlace_->second;
}
