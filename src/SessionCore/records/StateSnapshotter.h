#pragma once
// What a save hands to the thread that writes the state file: the state's
// parts as immutable shared copies. Each record's copy is kept between saves
// and made anew only when the record changed, so taking a snapshot after one
// change copies that one record, and the writer can tell the unchanged ones
// by their copy alone. An owner that keeps shared copies of its records
// already (RecordShares) hands those over, and nothing is compared.
//
// Owner: the session store, one for its state file; main thread. The
// snapshots it hands out may be read on any thread.

#include "records/RecordShares.h"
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
  /// The same with the records' shared copies at hand.
  StateSnapshot take(const std::vector<Repo>& repos, std::vector<std::shared_ptr<const SessionRecord>> sessions,
                     const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                     const std::map<std::string, std::string>& artifactTitles);

 private:
  std::uint64_t pass_ = 0;
  /// Each pass compares every record with its copy: plain records come
  /// with no word of what changed.
  RecordShares records_;
  std::shared_ptr<const std::vector<Repo>> repos_;
  std::shared_ptr<const std::map<std::string, MergeRequestInfo>> mergeRequestInfo_;
  std::shared_ptr<const std::map<std::string, std::string>> artifactTitles_;
};
