#pragma once
// The store's one-second status poll: the timer, the agent's files read on
// a PollReader thread, and what the reads left behind (the transcript
// readers, when each session's status was last seen, the compaction
// watches, the usage file's date). Each tick disconnects idle sessions and
// says it ticked (the link refresh listens) at once, then reads the files off
// the main thread and applies the facts to the store's records on the main
// loop: titles, prompts, links, activity, folder and the state the status
// rules give. It reads the host link's facts and listens for its starts.
//
// Owner: SessionStore (one, among its parts); what it hands to the timer and
// the reading thread holds the records' owner weakly. Context: the main thread, except
// PollReader::read on the poll's own thread.

#include "Store/Clock.h"
#include "Store/Observed.h"
#include "Store/PollOwner.h"
#include "Store/PollReader.h"
#include "agent/ClaudeTranscript.h"
#include "agent/IdleCompactionWatch.h"
#include "agent/RateLimits.h"
#include "agent/TranscriptSummary.h"
#include "base/ScopedConnection.h"
#include "base/WorkerThreads.h"
#include "records/SessionRecord.h"

#include <sigc++/signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class SessionHostLink;
class SessionRecords;
struct StoreContext;

class StatusPoll {
 public:
  /// Between two ticks.
  static constexpr unsigned tickMilliseconds = 1000;

  /// What the poll stores besides the records.
  struct Outputs {
    Observed<std::optional<RateLimits>>& usage;
    Observed<std::optional<Date>>& usageUpdated;
    Observed<std::map<std::string, std::string>>& artifactTitles;
  };

  /// The poll applies what it reads to `records` and `outputs`, reads the
  /// host's facts from `link` and listens to it for the sessions' starts.
  StatusPoll(SessionRecords& records, const StoreContext& context, PollOwner& owner, Outputs outputs,
             SessionHostLink& link);
  StatusPoll(const StatusPoll&) = delete;
  StatusPoll& operator=(const StatusPoll&) = delete;

  /// Starts the one-second timer.
  void start();
  bool started() const { return timer_.connected(); }

  /// One tick: idle disconnect and the refreshes at once, then a read of the
  /// agent's files on the poll reader, applied on the main loop when it
  /// comes back. Nothing while a menu is open; no second read while one is
  /// out; nothing when called from within its own pass (a modal question's
  /// nested loop).
  void tick();
  /// A read is out and not yet applied.
  bool reading() const { return reading_; }
  /// Runs `then` on the main loop once every read queued before has ended
  /// and what it read has been applied: the reads run one at a time, in
  /// order. For a caller that waits for the poll to settle.
  void afterReads(std::function<void()> then);

  /// Reads the usage file now when its date changed.
  void readUsage();

  /// Emitted on each tick the poll takes, after the idle disconnect and
  /// before the read is sent.
  sigc::signal<void()> ticked;

  /// The transcript reader of an agent session id; null when none.
  const TranscriptSummary* transcript(const std::string& agentSessionId) const;
  /// The session's agent compacts its context on its own now: its status
  /// does not move the record.
  bool compacting(const Uuid& id) const { return compacting_.contains(id); }
  /// The place in git of `folder` when the read being applied found it.
  std::optional<std::optional<GitPlace>> placeRead(const std::string& folder) const;

 private:
  using Transitions = std::vector<std::tuple<SessionRecord, SessionState, SessionState>>;
  /// What applying one read collects across the records.
  struct Pass {
    Date now;
    Monotonic monotonicNow;
    Transitions transitions;
    bool titlesChanged = false;
  };
  /// The host's facts as they are now, and the status file read for that
  /// very process (a file read for a process the host has since replaced
  /// does not count).
  struct HostFacts {
    bool running = false;
    const ClaudeStatusFile* file = nullptr;
  };

  /// What a pass left settled: every record but the live ones (those
  /// running in the host) had exited, its silence counted, as of this
  /// generation of the records and this set of running sessions. While both
  /// hold, nothing a pass does can change those records, so a tick looks at
  /// the live ones alone.
  struct Settled {
    std::uint64_t generation = 0;
    std::vector<Uuid> running;
    std::vector<std::size_t> live;
  };

  /// The sessions the host reports running, in id order.
  std::vector<Uuid> runningSessions() const;
  /// The indices of the live records while the last pass's settling holds;
  /// null when a pass must look at every record.
  const std::vector<std::size_t>* liveRecords(const std::vector<Uuid>& running) const;
  PollRequest request(Monotonic now) const;
  void apply(PollFacts facts);
  void applyUsage(const std::optional<UsageReading>& reading);
  void takeTranscripts(PollFacts& facts);
  void reportTransitions(const Transitions& transitions) const;

  // The steps of one record.
  /// The record as this read leaves it; none when nothing of it changed.
  std::optional<SessionRecord> pollRecord(const SessionRecord& record, const PollFacts& facts, Pass& pass);
  HostFacts hostFacts(const SessionRecord& record, const PollFacts& facts) const;
  /// Takes what the status file and the transcript say; true while the
  /// agent compacts on its own.
  bool takeStatusFile(SessionRecord& record, const ClaudeStatusFile& file, const PollFacts& facts, Pass& pass);
  static void takeName(SessionRecord& record, const ClaudeStatusFile& file, const TranscriptSummary* titles);
  void takeTranscript(SessionRecord& record, const TranscriptSummary& transcript, Pass& pass);
  static void takeLinks(SessionRecord& record, const TranscriptSummary& titles);
  void takeArtifactTitles(const TranscriptSummary& titles, Pass& pass);
  static void takeActivity(SessionRecord& record, const ClaudeStatusFile& file);
  void followFolder(SessionRecord& record, const ClaudeStatusFile& file, const PollFacts& facts);
  /// Feeds the session's compaction watch; true while the agent compacts on
  /// its own, whose status time then does not count as activity.
  bool idleCompaction(SessionRecord& record, const ClaudeStatusFile& file, std::optional<long long> turnStarts,
                      Date now);
  /// Seconds since the session last showed a status (or since it is
  /// watched).
  double silence(const Uuid& id, Monotonic now);
  SessionState nextState(const SessionRecord& record, const HostFacts& host, bool compacting, Monotonic now);

  /// The host started the session: its silence counts from now.
  void sessionStarted(const Uuid& id);

  /// Disconnects the idle agent sessions whose last activity is older than
  /// "disconnectIdleHours" (0 or absent: never), sparing the selected one.
  void disconnectIdleSessions(Date now);

  SessionRecords& records_;
  const StoreContext& context_;
  PollOwner& owner_;
  Outputs outputs_;
  const SessionHostLink& link_;
  /// The one-second timer.
  ScopedConnection timer_;
  /// The file side and the one thread it runs on.
  std::shared_ptr<PollReader> reader_;
  WorkerThreads thread_{"StatusPoll", 1};
  bool reading_ = false;
  /// Set while a pass runs, against a second pass from a nested main loop.
  bool polling_ = false;
  /// The usage file's modification date when it was last taken.
  std::optional<Date> usageFileDate_;
  /// One transcript reader per agent session id: copies of the poll
  /// reader's own, taken after each read that moved them.
  std::map<std::string, TranscriptSummary> transcripts_;
  /// When the poll last saw a status value of the session.
  std::map<Uuid, Monotonic> lastStatusRead_;
  /// When the store started watching each session.
  std::map<Uuid, Monotonic> trackedSince_;
  std::map<Uuid, IdleCompactionWatch> compactionWatch_;
  /// Sessions whose agent compacts on its own now.
  std::set<Uuid> compacting_;
  /// The shown folder's place as the reader found it, while a read is
  /// applied.
  std::optional<std::pair<std::string, std::optional<GitPlace>>> readPlace_;
  /// What the last pass settled; none before the first pass or when the
  /// records were stored into while it was applied.
  std::optional<Settled> settled_;
  ScopedConnection started_;
};
