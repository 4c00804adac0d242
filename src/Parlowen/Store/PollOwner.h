#pragma once
// What the session store's status poll asks of the rest of the store. The
// store is the one implementation.
//
// Context: the main thread only.

#include "base/Uuid.h"
#include "records/SessionRecord.h"

#include <optional>
#include <set>

/// What the poll asks of the rest of the store.
class PollOwner {
 public:
  /// The selected session.
  virtual const std::optional<Uuid>& selection() const = 0;
  /// The session is selected and the app is active.
  virtual bool viewed(const Uuid& id) const = 0;
  /// A menu of the app is open: the poll waits.
  virtual bool menuOpen() const = 0;
  /// Asks the host to end the sessions; their records stay.
  virtual void endSessions(const std::set<Uuid>& ids) = 0;
  /// Shows the place of `selected` as the read being applied leaves it
  /// (null: nothing selected).
  virtual void showPlaceOf(const SessionRecord* selected) = 0;
  /// Someone listens for changes of a record's state.
  virtual bool wantsTransitions() const = 0;
  /// A record's state changed from `from` to `to` (`record` as it now is).
  virtual void transition(const SessionRecord& record, SessionState from, SessionState to) = 0;

 protected:
  ~PollOwner() = default;
};
