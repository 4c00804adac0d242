#pragma once
// Test-only access to what the session store's parts keep to themselves
// and no public call shows: the host link's client and its facts about each
// session where a test sets up a state no host would send, the link's
// pending restarts and resumes, the terminals and their pending redraws,
// the poll's readers and marks, the link refresh's bookkeeping, and the
// sync points of the parts' threads (afterReads, afterLookups, afterScans).
// Tests read the link through SessionStore::hostLink() and drive it with
// the host's frames wherever they can. The store and its parts name this
// struct as a friend; nothing outside tests and benchmarks uses it.

#include "Store/SessionStore.h"
#include "Store/StoreParts.h"

#include <memory>

struct StoreProbe {
  // ---- The host link ------------------------------------------------------
  static std::shared_ptr<HostClient>& client(SessionStore& store) { return store.parts_->link.client_; }
  static std::map<Uuid, HostSessionInfo>& hostSessions(SessionStore& store) { return store.parts_->link.sessions_; }
  static bool& replacingHost(SessionStore& store) { return store.parts_->link.replacing_; }
  static std::exception_ptr& connectError(SessionStore& store) { return store.parts_->link.connectError_; }
  static std::function<void()>& startAfterHostRestart(SessionStore& store) {
    return store.parts_->link.startAfterRestart_;
  }
  static std::vector<Uuid>& resumeAfterHostRestart(SessionStore& store) {
    return store.parts_->link.resumesAfterRestart_;
  }
  static std::set<Uuid>& resuming(SessionStore& store) { return store.parts_->link.resuming_; }
  static std::set<Uuid>& resumeOnExit(SessionStore& store) { return store.parts_->link.resumeOnExit_; }
  /// Folders git is still asked about.
  static std::size_t locating(SessionStore& store) { return store.parts_->folderLocator.pending(); }
  /// Folder reads (a start's folder, the shown folder's place) still under way.
  static std::size_t probing(SessionStore& store) { return store.parts_->folderProbe.pending(); }
  /// Applies a message as if the host had sent it.
  static void handle(SessionStore& store, const HostMessage& message) { store.parts_->link.handle(message); }

  // ---- The terminals ------------------------------------------------------
  static std::map<Uuid, std::shared_ptr<SessionTerminal>>& terminals(SessionStore& store) {
    return store.parts_->terminals.terminals_;
  }
  static std::set<Uuid>& pendingRedraw(SessionStore& store) { return store.parts_->terminals.pendingRedraw_; }

  // ---- The status poll ----------------------------------------------------
  /// One tick of the one-second timer.
  static void poll(SessionStore& store) { store.parts_->statusPoll.tick(); }
  static bool pollReading(SessionStore& store) { return store.parts_->statusPoll.reading(); }
  static void readUsage(SessionStore& store) { store.parts_->statusPoll.readUsage(); }
  static bool pollTimerRuns(SessionStore& store) { return store.parts_->statusPoll.started(); }
  static std::map<std::string, TranscriptSummary>& transcripts(SessionStore& store) {
    return store.parts_->statusPoll.transcripts_;
  }
  static std::set<Uuid>& compacting(SessionStore& store) { return store.parts_->statusPoll.compacting_; }
  /// Runs `then` on the main loop once every read queued before has ended
  /// and what it read has been applied: the reads run one at a time, in
  /// order.
  static void afterReads(SessionStore& store, std::function<void()> then) {
    store.parts_->statusPoll.thread_.run(
        "StoreProbe afterReads", store.weak_from_this(), [] {}, [then = std::move(then)](SessionStore&) { then(); });
  }

  // ---- The link refresh ---------------------------------------------------
  static void refreshMergeRequestInfo(SessionStore& store) { store.parts_->linkRefresh.refreshMergeRequests(); }
  static void findOlderArtifactTitles(SessionStore& store) { store.parts_->linkRefresh.findOlderArtifactTitles(); }
  static std::map<std::string, Monotonic>& mergeRequestAttemptedAt(SessionStore& store) {
    return store.parts_->linkRefresh.attemptedAt_;
  }
  static std::set<std::string>& artifactTitleScanned(SessionStore& store) { return store.parts_->linkRefresh.scanned_; }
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
    store.parts_->linkRefresh.scanThread_.run(
        "StoreProbe afterScans", store.weak_from_this(), [] {}, [then = std::move(then)](SessionStore&) { then(); });
  }

  // ---- The store ----------------------------------------------------------
  static std::map<Uuid, std::shared_ptr<ReviewLoader>>& reviewLoaders(SessionStore& store) {
    return store.reviewLoaders_;
  }
};
