#pragma once
// Immutable shared copies of a changing list of session records, kept
// between calls: a record is copied again only when it changed, so readers
// that keep records (the session list's sections, the state file's writer)
// pay for what changed, not for the whole list.
//
// Which records changed is told, not found: the list's owner notes, for a
// store into the list, the ids of the records it changed in place (records
// appended or dropped at the end need no note). A store nobody noted is
// found out by comparing every record with its copy, which costs a pass
// over the list but copies only what differs.
//
// Owner: the session store, one for its records. Main thread; the copies
// it hands out may be read on any thread.

#include "base/Uuid.h"
#include "records/SessionRecord.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class RecordShares {
 public:
  using Shared = std::shared_ptr<const SessionRecord>;

  /// The list as stored at `generation` differs from the one before only in
  /// the records with `ids`, changed in place, and in records appended or
  /// dropped at the end.
  void note(std::uint64_t generation, std::vector<Uuid> ids);

  /// `copies`, made elsewhere (where the records were read), are those of
  /// the first records of the list stored at `generation`; records after
  /// them were appended.
  void seed(std::uint64_t generation, std::vector<Shared> copies);

  /// Copies of `records`, the list as stored at `generation`, in its order.
  const std::vector<Shared>& of(const std::vector<SessionRecord>& records, std::uint64_t generation);

  /// What the calls cost so far: records copied, and records compared with
  /// their copies.
  std::uint64_t copied() const { return copied_; }
  std::uint64_t compared() const { return compared_; }

 private:
  /// Brings the copies to `records` by the notes since the last call;
  /// false when a store between was not noted or the order changed.
  bool followNotes(const std::vector<SessionRecord>& records, std::uint64_t generation);
  void compareAll(const std::vector<SessionRecord>& records);
  Shared copyOf(const SessionRecord& record);
  /// The kept copy when it still equals `record`, else a new one.
  Shared current(const Shared& kept, const SessionRecord& record);

  std::optional<std::uint64_t> generation_;
  std::vector<Shared> copies_;
  /// The ids each noted generation changed; only those after generation_.
  std::map<std::uint64_t, std::vector<Uuid>> notes_;
  std::uint64_t copied_ = 0;
  std::uint64_t compared_ = 0;
};
