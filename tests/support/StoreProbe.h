#pragma once
// Test-only hooks into the session store's parts, for what no public call
// of the store gives. Mostly the sync points of their threads and timers:
// run a timer's step now (a poll tick, the usage read, a merge-request
// refresh, a scan for older artifact titles) and wait until the work queued
// before has ended and been applied (afterReads, afterLookups, afterScans,
// or the counts of work under way). The store names this struct as a
// friend, to hand it its parts; of the terminals, the status poll and the
// link refresh it uses only their public calls. Tests read the host link
// through SessionStore::hostLink() and drive it with the host's frames
// (FakeHost) and send after what the store sent through the link's own
// send. Nothing outside tests and benchmarks uses it.

#include "Store/SessionStore.h"
#include "Store/StoreParts.h"

#include <memory>

struct StoreProbe {
  // ---- The properties -------------------------------------------------------
  /// A property of the store, to store into as the store does: for a state a
  /// test sets up that no command of the user gives (records in a given
  /// state, the usage read, a link taken).
  template <class T>
  static Observed<T>& write(StoreProperty<T>& property) {
    return property;
  }

  // ---- The host link ------------------------------------------------------
  /// Sends on the store's link, after what the store sent; false without a
  /// link. Through the link's own send.
  static bool send(SessionStore& store, ClientMessage message) { return store.parts_->link.send(std::move(message)); }
  /// Folders git is still asked about.
  static std::size_t locating(const SessionStore& store) { return store.parts_->folderLocator.pending(); }
  /// Folder reads (a start's folder, the shown folder's place) still under way.
  static std::size_t probing(const SessionStore& store) { return store.parts_->folderProbe.pending(); }

  // ---- The terminals ------------------------------------------------------
  /// The session's terminal when one was made, without making one.
  static std::shared_ptr<SessionTerminal> terminal(const SessionStore& store, const Uuid& id) {
    return store.parts_->terminals.find(id);
  }
  static std::size_t terminalCount(const SessionStore& store) { return store.parts_->terminals.count(); }
  static bool owesRedraw(const SessionStore& store, const Uuid& id) { return store.parts_->terminals.owesRedraw(id); }

  // ---- The status poll ----------------------------------------------------
  /// One tick of the one-second timer.
  static void poll(SessionStore& store) { store.parts_->statusPoll.tick(); }
  static bool pollReading(const SessionStore& store) { return store.parts_->statusPoll.reading(); }
  static void readUsage(SessionStore& store) { store.parts_->statusPoll.readUsage(); }
  static bool pollTimerRuns(const SessionStore& store) { return store.parts_->statusPoll.started(); }
  /// The poll's transcript reader of an agent session id; null when none.
  static const TranscriptSummary* transcript(const SessionStore& store, const std::string& agentSessionId) {
    return store.parts_->statusPoll.transcript(agentSessionId);
  }
  static bool compacting(const SessionStore& store, const Uuid& id) { return store.parts_->statusPoll.compacting(id); }
  /// Runs `then` on the main loop once every read queued before has ended
  /// and what it read has been applied.
  static void afterReads(SessionStore& store, std::function<void()> then) {
    store.parts_->statusPoll.afterReads(std::move(then));
  }

  /// Waits until the start's folders and files (made on the store's file
  /// writer) are there.
  static void waitForStartFiles(SessionStore& store) { store.startChores_.drain(); }

  // ---- The link refresh ---------------------------------------------------
  static void refreshMergeRequestInfo(SessionStore& store) { store.parts_->linkRefresh.refreshMergeRequests(); }
  static void findOlderArtifactTitles(SessionStore& store) { store.parts_->linkRefresh.findOlderArtifactTitles(); }
  /// Runs `then` on the main loop once every lookup queued before (by any
  /// store) has ended and what it found has been applied.
  static void afterLookups(std::function<void()> then) { LinkRefresh::afterLookups(std::move(then)); }
  /// Runs `then` on the main loop once every scan queued before has ended
  /// and what it found has been applied.
  static void afterScans(SessionStore& store, std::function<void()> then) {
    store.parts_->linkRefresh.afterScans(std::move(then));
  }

  // ---- The store ----------------------------------------------------------
  /// The names of the store's commands, each of which passes its gate.
  static const std::vector<std::string_view>& commandNames(const SessionStore& store) { return store.commandNames_; }
  /// The review loaders made so far, one per session asked for.
  static std::size_t reviewLoaderCount(const SessionStore& store) { return store.reviewLoaders_.size(); }
  /// The saves that handed a snapshot to the state file's writer so far.
  static std::uint64_t saves(const SessionStore& store) { return store.savesHandedOver_; }
};
