#pragma once
// The session commands the list's menu, hover buttons and start buttons call
// on the store, as actions ready to run. Some of them (marks, renaming,
// starting, disconnecting, archiving, restoring, deleting) come with the
// store's link to the session host; an action the store does not offer yet
// comes back empty, and the list shows its entry disabled rather than an
// entry that does nothing. Main thread.

#include "Store/SessionStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace StoreCommands {

using Action = std::function<void()>;

// Each takes the store as a template parameter so that a command the store
// lacks is detected instead of failing to build.

template <class Store = SessionStore>
Action toggleFlag(const std::shared_ptr<Store>& store, Uuid id) {
  if constexpr (requires(Store& s) { s.toggleFlag(id); }) return [store, id] { store->toggleFlag(id); };
  return {};
}

template <class Store = SessionStore>
Action toggleDone(const std::shared_ptr<Store>& store, Uuid id) {
  if constexpr (requires(Store& s) { s.toggleDone(id); }) return [store, id] { store->toggleDone(id); };
  return {};
}

template <class Store = SessionStore>
Action toggleMute(const std::shared_ptr<Store>& store, Uuid id) {
  if constexpr (requires(Store& s) { s.toggleMute(id); }) return [store, id] { store->toggleMute(id); };
  return {};
}

template <class Store = SessionStore>
Action rename(const std::shared_ptr<Store>& store, Uuid id) {
  if constexpr (requires(Store& s) { s.rename(id); }) return [store, id] { store->rename(id); };
  return {};
}

template <class Store = SessionStore>
Action restoreRemovedMergeRequests(const std::shared_ptr<Store>& store, Uuid id) {
  if constexpr (requires(Store& s) { s.restoreRemovedMergeRequests(id); }) {
    return [store, id] { store->restoreRemovedMergeRequests(id); };
  }
  return {};
}

template <class Store = SessionStore>
Action requestDisconnect(const std::shared_ptr<Store>& store, std::set<Uuid> ids, bool archive) {
  if constexpr (requires(Store& s) { s.requestDisconnect(ids, archive); }) {
    return [store, ids, archive] { store->requestDisconnect(ids, archive); };
  }
  return {};
}

template <class Store = SessionStore>
Action restoreAndResume(const std::shared_ptr<Store>& store, std::set<Uuid> ids) {
  if constexpr (requires(Store& s) { s.restoreAndResume(ids); }) return [store, ids] { store->restoreAndResume(ids); };
  return {};
}

template <class Store = SessionStore>
Action restore(const std::shared_ptr<Store>& store, std::set<Uuid> ids) {
  if constexpr (requires(Store& s) { s.restore(ids); }) return [store, ids] { store->restore(ids); };
  return {};
}

template <class Store = SessionStore>
Action requestDelete(const std::shared_ptr<Store>& store, std::set<Uuid> ids) {
  if constexpr (requires(Store& s) { s.requestDelete(ids); }) return [store, ids] { store->requestDelete(ids); };
  return {};
}

template <class Store = SessionStore>
Action newSessionHere(const std::shared_ptr<Store>& store, bool terminal) {
  if constexpr (requires(Store& s) { s.newSessionHere(terminal); }) {
    return [store, terminal] { store->newSessionHere(terminal); };
  }
  return {};
}

template <class Store = SessionStore>
Action newSession(const std::shared_ptr<Store>& store, std::string folder, bool terminal) {
  const std::optional<std::string> noName;
  if constexpr (requires(Store& s) { s.newSession(folder, noName, terminal); }) {
    return [store, folder, terminal] { store->newSession(folder, std::nullopt, terminal); };
  }
  return {};
}

}  // namespace StoreCommands
