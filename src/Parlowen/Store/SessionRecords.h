#pragma once
// The session records as the store's parts see them: read them, change them
// in place, file a folder's project, save. The store is the one
// implementation; a part is handed this at construction instead of the
// store.
//
// Context: the main thread only.

#include "Store/Observed.h"
#include "base/Uuid.h"
#include "records/SessionRecord.h"

#include <functional>
#include <memory>
#include <vector>

struct RepoLocation;

class SessionRecords {
 public:
  /// Every record; new ones go at the end.
  virtual Observed<std::vector<SessionRecord>>& records() = 0;
  /// The first record with `id`, or null. The pointer is valid until the
  /// records next change.
  virtual const SessionRecord* record(const Uuid& id) const = 0;
  /// Changes the first record with `id` in place; notifies when it changed.
  /// False when there is no such record.
  virtual bool updateRecord(const Uuid& id, const std::function<void(SessionRecord&)>& change) = 0;
  /// Changes the records in place: `change` returns the ids of the records
  /// it changed (it may also append records, or drop them from the end), so
  /// that only those are shared anew with the list and the saves. Preferred
  /// to `records().edit` wherever the change knows what it touched.
  virtual void changeRecords(const std::function<std::vector<Uuid>(std::vector<SessionRecord>&)>& change) = 0;
  /// Sets the first record's state when it differs, and saves.
  virtual void setState(SessionState state, const Uuid& id) = 0;
  /// Adds a project for the location's root unless one exists. Does not save.
  virtual void ensureRepo(const RepoLocation& location) = 0;
  /// Saves the records (and the rest of the state file) off the main thread.
  virtual void save() = 0;
  /// The records' owner, held weakly by whatever a part hands to timers,
  /// threads and the host client: what it runs later checks the owner
  /// still lives, and keeps it alive while it runs.
  virtual std::weak_ptr<SessionRecords> lifetime() = 0;

  /// While one lives, the records' changes reach their observers once and
  /// save() saves once, both when the last one ends: an action on many
  /// records is one change however it is made. Never kept across a
  /// question (a nested main loop): what the user does meanwhile would wait.
  class OneChange {
   public:
    explicit OneChange(SessionRecords& records) : records_(records) { records_.beginChange(); }
    ~OneChange() { records_.endChange(); }
    OneChange(const OneChange&) = delete;
    OneChange& operator=(const OneChange&) = delete;

   private:
    SessionRecords& records_;
  };

 protected:
  ~SessionRecords() = default;

 private:
  virtual void beginChange() = 0;
  virtual void endChange() = 0;
};
