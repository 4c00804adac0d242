#include "records/StateSnapshotter.h"

#include <iterator>

namespace {

/// `last` while it still holds `now`, else a fresh copy of `now` (kept as
/// the next `last`).
template <class Value>
std::shared_ptr<const Value> current(std::shared_ptr<const Value>& last, const Value& now) {
  if (!last || !(*last == now)) last = std::make_shared<const Value>(now);
  return last;
}

}  // namespace

StateSnapshot StateSnapshotter::take(const std::vector<Repo>& repos, const std::vector<SessionRecord>& sessions,
                                     const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                                     const std::map<std::string, std::string>& artifactTitles) {
  ++pass_;
  StateSnapshot snapshot;
  snapshot.sessions.reserve(sessions.size());
  for (const SessionRecord& record : sessions) snapshot.sessions.push_back(recordCopy(record));
  std::erase_if(records_, [this](const auto& entry) { return entry.second.pass != pass_; });
  snapshot.repos = current(repos_, repos);
  snapshot.mergeRequestInfo = current(mergeRequestInfo_, mergeRequestInfo);
  snapshot.artifactTitles = current(artifactTitles_, artifactTitles);
  return snapshot;
}

std::shared_ptr<const SessionRecord> StateSnapshotter::recordCopy(const SessionRecord& record) {
  // The first copy of this id not yet used in this pass.
  std::size_t occurrence = 0;
  auto found = records_.find({record.id, occurrence});
  while (found != records_.end() && found->second.pass == pass_) found = records_.find({record.id, ++occurrence});
  if (found == records_.end()) found = records_.emplace(std::make_pair(record.id, occurrence), RecordCopy{}).first;
  RecordCopy& copy = found->second;
  copy.pass = pass_;
  if (!copy.record || !(*copy.record == record)) copy.record = std::make_shared<const SessionRecord>(record);
  return copy.record;
}
