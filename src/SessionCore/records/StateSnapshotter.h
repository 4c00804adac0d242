#pragma once
// What a save hands to the thread that writes the state file: the state's
// parts as immutable shared copies. Each record's copy is kept between saves
// and made anew only when the record changed, so taking a snapshot after one
// change copies that one record, and the writer can tell the unchanged ones
// by their copy alone.
//
// Owner: the session store, one for its state file; main thread. The
// snapshots it hands out may be read on any thread.

#include "records/Repo.h"
#include "records/SessionRecord.h"
#include "review/MergeRequestInfo.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct StateSnapshot {
  std::shared_ptr<const std::vector<Repo>> repos;
  std::vector<std::shared_ptr<const SessionRecord>> sessions;
  std::shared_ptr<const std::map<std::string, MergeRequestInfo>> mergeRequestInfo;
  std::shared_ptr<const std::map<std::string, std::string>> artifactTitles;
};

class StateSnapshotter {
 public:
  StateSnapshot take(const std::vector<Repo>& repos, const std::vector<SessionRecord>& sessions,
                     const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                     const std::map<std::string, std::string>& artifactTitles);

 private:
  struct RecordCopy {
    std::shared_ptr<const SessionRecord> record;
    std::uint64_t pass = 0;
  };

  std::shared_ptr<const SessionRecord> recordCopy(const SessionRecord& record);

  std::uint64_t pass_ = 0;
  /// By record id and the how-manieth record with that id it is (a damaged
  /// file may hold an id twice).
  std::map<std::pair<Uuid, std::size_t>, RecordCopy> records_;
  std::shared_ptr<const std::vector<Repo>> repos_;
  std::shared_ptr<const std::map<std::string, MergeRequestInfo>> mergeRequestInfo_;
  std::shared_ptr<const std::map<std::string, std::string>> artifactTitles_;
};
