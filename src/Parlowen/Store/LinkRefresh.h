#pragma once
// The store's refresh of what its sessions' links point at: the state of
// merge requests, looked up with the GitLab client on worker threads, and
// the titles of artifacts named before the transcript reader's window,
// found by scanning the whole transcript once per run. It runs on each tick
// of the status poll, whose transcript readers it reads. Results are applied
// to the store on the main loop.
//
// Owner: SessionStore (one, among its parts); the lookups and scans hold the
// records' owner weakly. Context: the main thread, except the lookups (at most four
// at a time for the whole process) and the scans (one at a time).

#include "Store/Clock.h"
#include "Store/Observed.h"
#include "base/ScopedConnection.h"
#include "base/WorkerThreads.h"
#include "records/SessionRecord.h"
#include "review/MergeRequestInfo.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class SessionRecords;
class StatusPoll;
struct StoreContext;

class LinkRefresh {
 public:
  /// Merge-request links of one session looked at: its last ones.
  static constexpr std::size_t linksPerSession = 5;
  /// Least time between two lookups of one link.
  static constexpr Seconds lookupSpacing{600.0};

  /// What the refresh stores.
  struct Outputs {
    Observed<std::map<std::string, MergeRequestInfo>>& mergeRequestInfo;
    Observed<std::map<std::string, std::string>>& artifactTitles;
  };

  /// Looks for the GitLab client among the context's candidates, in order;
  /// refreshes on each tick of `poll` and finds transcripts through it.
  LinkRefresh(SessionRecords& records, const StoreContext& context, Outputs outputs, StatusPoll& poll);
  LinkRefresh(const LinkRefresh&) = delete;
  LinkRefresh& operator=(const LinkRefresh&) = delete;

  /// Starts GitLab lookups of the stale merge requests among the last five
  /// links of each session that is not archived; each link at most every
  /// 600 s, at most four at a time.
  void refreshMergeRequests();
  /// Starts whole-transcript scans (one at a time, once per run) for
  /// sessions with an artifact that has no title yet.
  void findOlderArtifactTitles();

  /// Runs `then` on the main loop once every scan queued before has ended
  /// and what it found has been applied: the scans run one at a time, in
  /// order. For a caller that waits for the refresh to settle.
  void afterScans(std::function<void()> then);
  /// Waits until every lookup queued before (by any store) has ended, then
  /// runs `then` on the main loop, after what they found was applied: their
  /// results are posted before the lookups count as ended.
  static void afterLookups(std::function<void()> then);

  /// One `glab api` request; its answer, none on any failure. The client
  /// gets the token variables only when `host` is `tokenHost`
  /// (GitLabHosts::tokenHost).
  static std::optional<MergeRequestInfo> fetchMergeRequest(const std::string& glab, const std::string& host,
                                                           const std::string& path, std::chrono::milliseconds timeout,
                                                           const std::optional<std::string>& tokenHost);

 private:
  /// The links to look at, kept while the records and the known states
  /// stay as they were, and the earliest time one of those left alone may
  /// become due: until then a refresh has nothing to start.
  struct Pending {
    std::uint64_t sessionsGeneration = 0;
    std::uint64_t infoGeneration = 0;
    std::map<std::string, std::vector<std::string>> links;
    /// The earliest a known state goes stale.
    std::optional<Date> nextStale;
    /// The earliest the spacing after an attempt ends.
    std::optional<Monotonic> nextAttempt;

    bool due(Date now, Monotonic monotonicNow) const;
    void noteStale(Date stale);
    void noteAttempt(Monotonic spaced);
  };

  /// Each link to look at, with the projects of the sessions that name it.
  std::map<std::string, std::vector<std::string>> linksToLookAt() const;
  /// Whether the link may be looked up now; if not, notes in `pending`
  /// when that may change.
  bool mayLookUp(const std::string& link, Date now, Monotonic monotonicNow, Pending& pending) const;
  void lookUp(const std::string& link, const MergeRequestInfo::ApiRequest& request, std::vector<std::string> roots);
  bool needsScan(const SessionRecord& record) const;

  /// Lookups run at most this many at a time, for every store of the process.
  static constexpr int lookupThreadCount = 4;
  /// The threads of every store's lookups.
  static WorkerThreads& lookupThreads();

  SessionRecords& records_;
  const StoreContext& context_;
  Outputs outputs_;
  const StatusPoll& poll_;
  /// The GitLab client, or none when no candidate path is executable.
  const std::optional<std::string> glab_;
  /// When a lookup of each link last started.
  std::map<std::string, Monotonic> attemptedAt_;
  /// What the last refresh found; none before the first.
  std::optional<Pending> pending_;
  /// Agent session ids whose transcript was scanned (or is being scanned).
  std::set<std::string> scanned_;
  /// The records that lacked an artifact title, by index, as of these
  /// generations of the records and the titles.
  struct Unscanned {
    std::uint64_t sessionsGeneration = 0;
    std::uint64_t titlesGeneration = 0;
    std::vector<std::size_t> records;
  };
  std::optional<Unscanned> unscanned_;
  /// Whole-transcript scans, one at a time.
  WorkerThreads scanThread_{"LinkRefresh scans", 1};
  ScopedConnection ticked_;
};
