#pragma once
// What the session store's host link asks of the rest of the store. The
// store is the one implementation.
//
// Context: the main thread only.

#include "base/Uuid.h"

#include <vector>

struct HostSessionInfo;

/// What the link asks of the rest of the store.
class HostLinkOwner {
 public:
  /// Starts the session again when it has exited and no resume is under way.
  virtual void resumeExited(const Uuid& id) = 0;
  /// Makes records for the host's sessions the store has none of (`infos`,
  /// in the host's order) and files their folders.
  virtual void adoptUnknown(const std::vector<HostSessionInfo>& infos) = 0;
  /// Another client took the host (true), or a link's hello came (false).
  virtual void linkTaken(bool taken) = 0;

 protected:
  ~HostLinkOwner() = default;
};
