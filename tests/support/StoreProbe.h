#pragma once
// Test-only access to what the session store's parts keep to themselves:
// the host link's client and its facts about each session, the terminals
// and their pending redraws, the poll's readers and marks, the link
// refresh's bookkeeping, and the steps the store's timers and the host's
// messages run. The store and its parts name this struct as a friend;
// nothing outside tests and benchmarks uses it.

#include "Store/SessionStore.h"

#include <memory>

struct StoreProbe {
  // ---- The host link ------------------------------------------------------
  static std::shared_ptr<HostClient>& client(SessionStore& store) { return store.link_.client_; }
  static std::map<Uuid, HostSessionInfo>& hostSessions(SessionStore& store) { return store.link_.sessions_; }
  static std::optional<std::int64_t>& hostVersion(SessionStore& store) { return store.link_.version_; }
  static bool& replacingHost(SessionStore& store) { return store.link_.replacing_; }
  static std::exception_ptr& connectError(SessionStore& store) { return store.link_.connectError_; }
  static std::function<void()>& startAfterHostRestart(SessionStore& store) { return store.link_.startAfterRestart_; }
  static std::vector<Uuid>& resumeAfterHostRestart(SessionStore& store) { return store.link_.resumesAfterRestart_; }
  static std::set<Uuid>& resuming(SessionStore& store) { return store.link_.resuming_; }
  static std::set<Uuid>& resumeOnExit(SessionStore& store) { return store.link_.resumeOnExit_; }
  /// Opens the link as start-up does.
  static void connect(SessionStore& store) { store.link_.connect(); }
  /// Folders git is still asked about.
  static std::size_t locating(SessionStore& store) { return store.folderLocator_.pending(); }
  /// Folder reads (a start's folder, the shown folder's place) still under way.
  static std::size_t probing(SessionStore& store) { return store.folderProbe_.pending(); }
  /// Applies a message as if the host had sent it.
  static void handle(SessionStore& store, const HostMessage& message) { store.link_.handle(message); }

  // ---- The terminals ------------------------------------------------------
  static std::map<Uuid, std::shared_ptr<SessionTerminal>>& terminals(SessionStore& store) {
    return store.terminals_.terminals_;
  }
  static std::set<Uuid>& pendingRedraw(SessionStore& store) { return store.terminals_.pendingRedraw_; }

  // ---- The status poll ----------------------------------------------------
  /// One tick of the one-second timer.
  static void poll(SessionStore& store) { store.statusPoll_.tick(); }
  static bool pollReading(SessionStore& store) { return store.statusPoll_.reading(); }
  static void readUsage(SessionStore& store) { store.statusPoll_.readUsage(); }
  static bool pollTimerRuns(SessionStore& store) { return store.statusPoll_.started(); }
  static std::map<std::string, TranscriptSummary>& transcripts(SessionStore& store) {
    return store.statusPoll_.transcripts_;
  }
  static std::set<Uuid>& compacting(SessionStore& store) { return store.statusPoll_.compacting_; }
  /// Runs `then` on the main loop once every read queued before has ended
  /// and what it read has been applied: the reads run one at a time, in
  /// order.
  static void afterReads(SessionStore& store, std::function<void()> then) {
    store.statusPoll_.thread_.run(
        "StoreProbe afterReads", store.weak_from_this(), [] {}, [then = std::move(then)](SessionStore&) { then(); });
  }

  // ---- The link refresh ---------------------------------------------------
  static void refreshMergeRequestInfo(SessionStore& store) { store.linkRefresh_.refreshMergeRequests(); }
  static void findOlderArtifactTitles(SessionStore& store) { store.linkRefresh_.findOlderArtifactTitles(); }
  static std::map<std::string, Monotonic>& mergeRequestAttemptedAt(SessionStore& store) {
    return store.linkRefresh_.attemptedAt_;
  }
  static std::set<std::string>& artifactTitleScanned(SessionStore& store) { return store.linkRefresh_.scanned_; }
  /// Runs `then` on the main loop once every lookup queued before (by any
  /// store) has ended and what it found has been applied: their results
  /// are posted before the lookups count as ended, so before `then`.
  static void afterLookups(std::function<void()> then) {
    LinkRefresh::lookupThreads().drain();
    postTask(Glib::MainContext::get_default(), "StoreProbe afterLookups", std::move(then));
  }
  /// Runs `then` on the main loop once every scan queued before has ended
  /// and what it found has been applied: the scans run one at a time, in
  /// order.
  static void afterScans(SessionStore& store, std::function<void()> then) {
    store.linkRefresh_.scanThread_.run(
        "StoreProbe afterScans", store.weak_from_this(), [] {}, [then = std::move(then)](SessionStore&) { then(); });
  }

  // ---- The store ----------------------------------------------------------
  static std::map<Uuid, std::shared_ptr<ReviewLoader>>& reviewLoaders(SessionStore& store) {
    return store.reviewLoaders_;
  }
};
